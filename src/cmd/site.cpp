// The deployed site: its state, hosting project, environment variables,
// logs, custom domain and the DNS records of a domain bought in BrixVale.
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {
namespace {

// ---------------------------------------------------------------- help texts

constexpr std::string_view kStatusLong =
    "Show what a visitor gets at the site's public URL right now. The reply carries \"status\"\n"
    "(live, paused, gated or archived), \"serving\" (site, coming_soon or offline), the public URL\n"
    "and custom domain, and the state of the latest production deployment.\n"
    "\n"
    "A paused site serves BrixVale's coming-soon placeholder however healthy its deployment is.\n"
    "This command only reads; only the owner resumes a paused site, from the BrixVale dashboard.";

// Long help for site provision. The preset list is help text only: nothing in this file checks
// --framework against it.
constexpr std::string_view kProvisionLong =
    "Create the hosting project for a company whose site does not exist yet, linked to the\n"
    "company repository so that a push deploys it.\n"
    "\n"
    "--framework picks the build preset when the app is not Next.js: one of nextjs, vite,\n"
    "create-react-app, remix, astro, sveltekit, nuxtjs, vue, angular, gatsby, solidstart, hugo,\n"
    "eleventy, docusaurus-2, or other for none. --root-directory names the app's directory when\n"
    "it is not the repository root. An existing project is reported, never replaced.";

// Long help for site configure. Its builder requires --root-directory, matching the "." hint given
// here.
constexpr std::string_view kConfigureLong =
    "Change the existing hosting project. --root-directory is relative to the repository root\n"
    "(. for the root); --framework takes the same presets as site provision, and the current one\n"
    "is kept when it is omitted. The change applies on the next deploy, so push after it.\n"
    "\n"
    "Hosting must point at a directory that builds and serves the landing page at \"/\". The\n"
    "command fails when the company has no hosting yet: run brixvale site provision first.";

// Long help for site domain set. The re-run it describes is the same command with the same domain;
// the builder sends only that domain.
constexpr std::string_view kDomainSetLong =
    "Attach a domain the owner already controls. Saving the same domain again re-runs the\n"
    "attachment: that is the repair when the domain answers 404 with DEPLOYMENT_NOT_FOUND while\n"
    "the site's brixvale.app address works. The reply lists the DNS records the owner still has\n"
    "to publish at the registrar.\n"
    "\n"
    "Needs a paid plan, a deployed site and a site that is not paused. A domain bought inside\n"
    "BrixVale is attached from the dashboard instead.";

// Long help for site domain clear, which takes no flags and sends no fields.
constexpr std::string_view kDomainClearLong =
    "Remove the site's custom domain. The site goes back to its brixvale.app address. A domain\n"
    "bought inside BrixVale is parked, not released.";

// Long help for site domain check; the reply keys it names are produced by the backend tool, not
// by this file.
constexpr std::string_view kDomainCheckLong =
    "Check whether the custom domain is verified and serving. The reply carries\n"
    "\"custom_domain_verified\" and \"dns_records\" (the records still to publish). Unverified with\n"
    "no records left means the domain is attached but not bound: run brixvale site domain set\n"
    "again with the same domain.\n"
    "\n"
    "For a domain bought inside BrixVale the reply also carries \"email\": the sending address,\n"
    "its status, the platform address and each mail record with its verification status. It is\n"
    "null for a domain registered elsewhere.";

// Long help for site domain show, which takes no arguments (noArgs in its row).
constexpr std::string_view kDomainShowLong =
    "Show the public domain the site and ads point to. The reply carries \"domain\" (the custom\n"
    "domain once verified, else the company's <handle>.brixvale.app address) and\n"
    "\"destination_base_url\". Ads can only point there.";

// Long help for the dns group as a whole; its subcommands each take an optional --domain.
constexpr std::string_view kDNSLong =
    "Manage the DNS records of a domain bought inside BrixVale. Such domains sit on BrixVale's\n"
    "name servers, so their MX, TXT and CNAME records are edited here. They get BrixVale's email\n"
    "automatically: brixvale site domain check lists the mail records and their status.";

// Long help for dns list; the protected flag is read from the reply, and this file enforces
// nothing about it.
constexpr std::string_view kDNSListLong =
    "Each record carries a `protected` flag. Protected records keep the website reachable (the "
    "domain's own address record, www, the verification records under _vercel) and cannot be "
    "changed or removed.";

// Long help for dns add. The CNAME-on-subdomain rule it states is not checked by the builder
// below.
constexpr std::string_view kDNSAddLong =
    "--name is the subdomain the record sits on, relative to the domain. Leave it out (or pass @) "
    "for the domain itself, which is where MX and SPF go. CNAME is allowed on a subdomain only.";

// Shared by the --domain flag of every dns subcommand (list, add and remove).
constexpr std::string_view kDomainUsage = "The domain (default: this company's custom domain)";
// Shared by the --limit flag of both log commands; the stated 1-1000 range is not checked in this
// file.
constexpr std::string_view kLimitUsage = "Max log lines (1-1000)";

// ---------------------------------------------------------------- builders

json::Value buildSiteConfigureArgs(cli::Command& c, const Args& args) {
  // Checked before any field is set, so an empty --root-directory ends the run with the hint for
  // the repository root. Without it, a request would go out without that field.
  require(c.getString("root-directory"), "--root-directory is required (. for the repository root)");
  json::Value obj = json::Value::object();
  // Framework is sent as a field too; when it is omitted, the long help says the current preset is
  // kept.
  static constexpr Field kFields[] = {{.key = "root_directory", .flag = "root-directory"},
                                      {.key = "framework", .flag = "framework"}};
  applyFields(obj, c, args, kFields);
  return obj;
}

json::Value buildSiteEnvSetArgs(cli::Command& c, const Args&) {
  // Takes the flag's text, else what was piped on stdin, as the --vars usage describes.
  const std::string text = flagOrStdin(c, "vars");
  // Both sources empty ends the run with the expected shape in the message.
  require(text, "--vars (or stdin) is required: JSON array of {key, value} objects");
  json::Value obj = json::Value::object();
  // Any JSON value is passed on as given; the backend judges its shape.
  obj.set("env_vars", parseUserJSON(text, "--vars must be valid JSON: "));
  return obj;
}

json::Value buildSiteDomainSetArgs(cli::Command& c, const Args& args) {
  json::Value obj = json::Value::object();
  // The domain comes from --domain or else the first argument. The row allows at most one
  // argument, and an empty result ends the run.
  obj.set("domain",
          require(flagOrArg(c, args, "domain", 0), "a domain is required: brixvale site domain set example.com"));
  return obj;
}

json::Value buildSiteDNSAddArgs(cli::Command& c, const Args& args) {
  // Only type and value are required; name and domain stay optional. An MX for the domain itself
  // therefore needs just --type, --value and --priority, as in the example.
  require(c.getString("type"), "--type is required (MX, TXT or CNAME)");
  require(c.getString("value"), "--value is required");
  json::Value obj = json::Value::object();
  // The keys are the tool's argument names. priority and ttl carry Send::Given, unlike the text
  // fields above them.
  static constexpr Field kFields[] = {
      {.key = "type", .flag = "type"},
      {.key = "value", .flag = "value"},
      {.key = "name", .flag = "name"},
      {.key = "domain", .flag = "domain"},
      {.key = "priority", .flag = "priority", .send = Send::Given},
      {.key = "ttl", .flag = "ttl", .send = Send::Given},
  };
  applyFields(obj, c, args, kFields);
  return obj;
}

json::Value buildSiteDNSRemoveArgs(cli::Command& c, const Args& args) {
  json::Value obj = json::Value::object();
  // The record id goes out as record_id, not id, taken from --id or else the first argument; empty
  // ends the run.
  obj.set("record_id", require(flagOrArg(c, args, "id", 0), "--id is required: take it from `brixvale site dns list`"));
  // Only the optional domain is added after the id.
  static constexpr Field kFields[] = {{.key = "domain", .flag = "domain"}};
  applyFields(obj, c, args, kFields);
  return obj;
}

// ---------------------------------------------------------------- registration

void addStatusAndProject(cli::Command& site) {
  // provision maps its flags with plain fields. configure goes through buildSiteConfigureArgs
  // instead, so that --root-directory can be required first.
  const ToolRow rows[] = {
      {.spec = {.use = "status",
                .aliases = "info",
                .shortText = "Show whether the site is live, paused, gated or archived, and its latest "
                             "production deployment",
                .longText = kStatusLong,
                .example = "  brixvale site status\n"
                           "  brixvale site status | jq '.result | {status, serving, url}'"},
       .tool = "get_site_status"},
      {.spec = {.use = "provision",
                .shortText = "Create the site's hosting project, linked to the repository (a push deploys it)",
                .longText = kProvisionLong,
                .example = "  brixvale site provision\n"
                           "  brixvale site provision --framework vite\n"
                           "  brixvale site provision --root-directory site"},
       .tool = "provision_site",
       .flags = {{.name = "framework", .usage = "Build preset when the app is not Next.js (see --help)"},
                 {.name = "root-directory", .usage = "The app's directory inside the repository"}},
       .fields = {{.key = "framework", .flag = "framework"}, {.key = "root_directory", .flag = "root-directory"}}},
      {.spec = {.use = "configure",
                .shortText = "Change the directory (and build preset) the site's hosting builds from",
                .longText = kConfigureLong,
                .example = "  brixvale site configure --root-directory . --framework vite\n"
                           "  brixvale site configure --root-directory apps/web"},
       .tool = "configure_site",
       .flags = {{.name = "root-directory",
                  .usage = "The directory to build, relative to the repository root (. for the root)"},
                 {.name = "framework", .usage = "Build preset (see --help); the current one when omitted"}},
       .build = buildSiteConfigureArgs},
  };
  // Each row becomes a subcommand of site that calls its named backend tool.
  addToolCommands(site, rows);
}

void addEnv(cli::Command& site) {
  // A nested group under site; its rows are added to it, not to site.
  cli::Command& env = addGroup(site, {.use = "env", .shortText = "Manage the site's environment variables"});
  // list sends no arguments. set builds its single env_vars argument with buildSiteEnvSetArgs.
  const ToolRow rows[] = {
      {.spec = {.use = "list",
                .shortText = "List the site's environment variables",
                .example = "  brixvale site env list"},
       .tool = "list_vercel_env_vars"},
      {.spec = {.use = "set",
                .shortText = "Set the site's environment variables",
                .longText = "The --vars flag accepts a JSON array of {key, value} objects.",
                .example =
                    "  brixvale site env set --vars '[{\"key\":\"API_URL\",\"value\":\"https://api.example.com\"}]'\n"
                    "\t  echo '[{\"key\":\"API_URL\",\"value\":\"https://api.example.com\"}]' | brixvale site env set"},
       .tool = "set_vercel_env_vars",
       .flags = {{.name = "vars", .usage = "JSON array of {key, value} objects (or pipe via stdin)"}},
       .build = buildSiteEnvSetArgs},
  };
  addToolCommands(env, rows);
}

void addDomain(cli::Command& site) {
  cli::Command& domain =
      addGroup(site, {.use = "domain", .shortText = "Attach, check or remove the site's custom domain"});
  // Aliases are one comma-separated string, e.g. check also answers to verify and status.
  const ToolRow rows[] = {
      {.spec = {.use = "set <domain>",
                .shortText = "Attach a custom domain to the site, or re-bind the one already set",
                .longText = kDomainSetLong,
                .example = "  brixvale site domain set example.com\n"
                           "  brixvale site domain set --domain www.example.com",
                .args = cli::maxArgs(1)},
       .tool = "set_custom_domain",
       .flags = {{.name = "domain", .usage = "The domain to attach (or pass it as the argument)"}},
       .build = buildSiteDomainSetArgs},
      {.spec = {.use = "clear",
                .aliases = "remove",
                .shortText = "Remove the site's custom domain",
                .longText = kDomainClearLong,
                .example = "  brixvale site domain clear"},
       .tool = "clear_custom_domain"},
      {.spec = {.use = "check",
                .aliases = "verify,status",
                .shortText = "Check whether the custom domain is verified and serving",
                .longText = kDomainCheckLong,
                .example = "  brixvale site domain check"},
       .tool = "check_custom_domain"},
      {.spec = {.use = "show",
                .aliases = "get",
                .shortText = "Show the public domain the site and ads point to (the verified custom domain, "
                             "else the brixvale.app address)",
                .longText = kDomainShowLong,
                .example = "  brixvale site domain show\n"
                           "  brixvale site domain show | jq -r .result.domain",
                .args = cli::noArgs()},
       .tool = "get_company_domain"},
  };
  // All four domain rows are registered under the domain subgroup.
  addToolCommands(domain, rows);
}

void addDNS(cli::Command& site) {
  // Unlike the other subgroups, dns carries its own long help.
  cli::Command& dns = addGroup(
      site, {.use = "dns", .shortText = "Manage DNS records of a domain bought inside BrixVale", .longText = kDNSLong});
  // list maps --domain with a field, while add and remove use builders, which require their key
  // flags before sending.
  const ToolRow rows[] = {
      {.spec = {.use = "list",
                .shortText = "List the domain's DNS records",
                .longText = kDNSListLong,
                .example = "  brixvale site dns list\n"
                           "  brixvale site dns list --domain example.com"},
       .tool = "list_dns_records",
       .flags = {{.name = "domain", .usage = kDomainUsage}},
       .fields = {{.key = "domain", .flag = "domain"}}},
      {.spec = {.use = "add",
                .shortText = "Add an MX, TXT or CNAME record",
                .longText = kDNSAddLong,
                .example =
                    "  brixvale site dns add --type MX --value mx1.mailhost.example --priority 10\n"
                    "  brixvale site dns add --type TXT --value \"v=spf1 include:mailhost.example ~all\"\n"
                    "  brixvale site dns add --type CNAME --name mail --value mailhost.example --domain example.com"},
       .tool = "add_dns_record",
       .flags = {{.name = "type", .usage = "Record type: MX, TXT or CNAME"},
                 {.name = "name",
                  .usage = "Subdomain the record sits on, relative to the domain (default: the domain itself)"},
                 {.name = "value", .usage = "Record value"},
                 {.name = "priority", .kind = cli::FlagKind::Int, .def = "10", .usage = "MX priority (0-65535)"},
                 {.name = "ttl", .kind = cli::FlagKind::Int, .def = "60", .usage = "TTL in seconds (60-86400)"},
                 {.name = "domain", .usage = kDomainUsage}},
       .build = buildSiteDNSAddArgs},
      {.spec = {.use = "remove",
                .aliases = "delete,rm",
                .shortText = "Remove one DNS record by its id",
                .example = "  brixvale site dns remove --id rec_abc123"},
       .tool = "remove_dns_record",
       .flags = {{.name = "id", .usage = "Record id from `brixvale site dns list` (or pass it as the argument)"},
                 {.name = "domain", .usage = kDomainUsage}},
       .build = buildSiteDNSRemoveArgs},
  };
  addToolCommands(dns, rows);
}

// Both log commands share the -d and -n shorthands and the --limit default of 100.
void addLogs(cli::Command& site) {
  cli::Command& logs = addGroup(site, {.use = "logs", .shortText = "View the site's build and runtime logs"});
  // Keys may differ from flag names: --deployment is sent as deployment_id and --query as search.
  // --level and --source are lists.
  const ToolRow rows[] = {
      {.spec = {.use = "build",
                .shortText = "Build/deploy logs for the latest production deployment",
                .example = "  brixvale site logs build\n"
                           "\t  brixvale site logs build --errors-only\n"
                           "\t  brixvale site logs build --deployment dpl_xxx --limit 200"},
       .tool = "get_vercel_build_logs",
       .flags = {{.name = "deployment", .shorthand = 'd', .usage = "Deployment id (default: latest production)"},
                 {.name = "limit", .shorthand = 'n', .kind = cli::FlagKind::Int, .def = "100", .usage = kLimitUsage},
                 {.name = "errors-only", .kind = cli::FlagKind::Bool, .usage = "Only show error/stderr lines"}},
       .fields = {{.key = "deployment_id", .flag = "deployment"},
                  {.key = "limit", .flag = "limit", .send = Send::Given},
                  {.key = "errors_only", .flag = "errors-only", .send = Send::True}}},
      {.spec = {.use = "runtime",
                .shortText = "Runtime request logs for the live site (last 24h by default)",
                .example = "  brixvale site logs runtime\n"
                           "\t  brixvale site logs runtime --since 1h --level error\n"
                           "\t  brixvale site logs runtime --status-code 5xx --limit 200\n"
                           "\t  brixvale site logs runtime --query \"timeout\""},
       .tool = "get_vercel_runtime_logs",
       .flags = {{.name = "deployment", .shorthand = 'd', .usage = "Restrict to one deployment id"},
                 {.name = "limit", .shorthand = 'n', .kind = cli::FlagKind::Int, .def = "100", .usage = kLimitUsage},
                 {.name = "since", .usage = "Window start: relative (1h, 30m, 7d) or ISO-8601 (default: 24h ago)"},
                 {.name = "until", .usage = "Window end: relative or ISO-8601 (default: now)"},
                 {.name = "level",
                  .kind = cli::FlagKind::StringList,
                  .usage = "Filter by level: error, warning, info, fatal"},
                 {.name = "status-code", .usage = "Filter by HTTP status (e.g. 500 or 5xx)"},
                 {.name = "source",
                  .kind = cli::FlagKind::StringList,
                  .usage = "Filter by source: serverless, edge-function, edge-middleware, static"},
                 {.name = "query", .shorthand = 'q', .usage = "Full-text search across log messages"}},
       .fields = {{.key = "deployment_id", .flag = "deployment"},
                  {.key = "limit", .flag = "limit", .send = Send::Given},
                  {.key = "since", .flag = "since"},
                  {.key = "until", .flag = "until"},
                  {.key = "level", .flag = "level"},
                  {.key = "status_code", .flag = "status-code"},
                  {.key = "source", .flag = "source"},
                  {.key = "search", .flag = "query"}}},
  };
  // Registers build and runtime under the logs subgroup.
  addToolCommands(logs, rows);
}

// The site group also answers to vercel.
constexpr cli::CommandSpec kSiteGroup{
    .use = "site",
    .aliases = "vercel",
    .shortText = "Manage your company's deployed site (hosted on Vercel)",
};

// Fills the group in a fixed order: the three direct commands first, then the env, domain, dns and
// logs subgroups.
void fillSite(cli::Command& site) {
  asGroup(site);
  addStatusAndProject(site);
  addEnv(site);
  addDomain(site);
  addDNS(site);
  addLogs(site);
}

}  // namespace

// Pairs the site spec with fillSite, which runs only when a command line reaches site.
const TopLevel kSiteCommand{kSiteGroup, fillSite};

}  // namespace cmd
