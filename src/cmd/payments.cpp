/*
 * Defines the payments command group with four subcommands, each tied through addToolCommands to a
 * named tool. Only the settings subcommand has a flag and its own argument builder,
 * buildPaymentsSettingsArgs. The other three rows carry no flags or fields. asGroup runs on the
 * group command before its rows are added.
 */
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "text/text.h"

namespace cmd {

namespace {

// Without --locale the command only reads the settings.
json::Value buildPaymentsSettingsArgs(cli::Command& c, const Args&) {
  json::Value obj = json::Value::object();
  // changed reports whether --locale was passed, so the "auto" default is not sent on a bare run,
  // while an explicit "--locale auto" is sent like any other tag.
  if (!c.changed("locale")) return obj;
  const std::string& locale = c.getString("locale");
  // Blank or whitespace-only values are refused; any other value is sent exactly as typed.
  if (text::trimSpace(locale).empty())
    fail("--locale cannot be empty; pass a language tag such as es, fr or en-GB, or auto");
  obj.set("locale", locale);
  return obj;
}

constexpr cli::CommandSpec kPaymentsGroup{.use = "payments", .shortText = "Payment information"};

void fillPayments(cli::Command& payments) {
  asGroup(payments);
  // Each row pairs a subcommand spec with the tool it calls. A row with no flags, fields or
  // builder is a read-only call.
  const ToolRow rows[] = {
      {.spec = {.use = "link",
                .shortText = "Get the Stripe payment link for this company",
                .example = "  brixvale payments link"},
       .tool = "get_payment_link"},
      {.spec = {.use = "test-link",
                .shortText = "Get the TEST Stripe payment link (test card 4242, no real charge)",
                .example = "  brixvale payments test-link"},
       .tool = "get_test_payment_link"},
      {.spec = {.use = "revenue",
                .shortText = "Get total revenue and payment count",
                .example = "  brixvale payments revenue"},
       .tool = "get_revenue"},
      {.spec = {.use = "settings",
                .shortText = "Read or change the buyer-facing checkout settings",
                .longText = "Read or change the buyer-facing settings of this company's Stripe checkout.\n"
                            "\n"
                            "With no flags the command only reads the current settings. --locale pins the\n"
                            "language the checkout is shown in. The default, auto, follows each buyer's\n"
                            "browser, so pin a language only when the business sells to a single-language\n"
                            "market.\n"
                            "\n"
                            "Discount codes are reported but cannot be enabled here: they live on the\n"
                            "platform's shared Stripe account. Ask for them with `brixvale feedback`.",
                .example = "  brixvale payments settings\n"
                           "  brixvale payments settings --locale es\n"
                           "  brixvale payments settings --locale auto"},
       .tool = "update_checkout_settings",
       .flags = {{.name = "locale",
                  .def = "auto",
                  .usage = "Checkout language tag (auto, en, es, fr, de, pt-BR, ...); auto follows the "
                           "buyer's browser"}},
       .build = buildPaymentsSettingsArgs},
  };
  // Turns every row into a subcommand of the payments group.
  addToolCommands(payments, rows);
}

}  // namespace

// Binds the group spec to the function that fills in its subcommands.
const TopLevel kPaymentsCommand{kPaymentsGroup, fillPayments};

}  // namespace cmd
