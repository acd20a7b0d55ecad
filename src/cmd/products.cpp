// products: one-time-price products, each with its own checkout link.
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "text/text.h"

namespace cmd {
namespace {

// The buyer's quantity ceiling, checked wherever it is set.
json::Value maxQuantity(cli::Command& c) {
  // Shared by create and update. A value outside 1..999999 is refused with a message; otherwise it
  // is returned as the JSON number for max_quantity.
  const int64_t n = c.getInt("max-quantity");
  if (n < 1 || n > 999999) {
    fail("--max-quantity must be between 1 and 999999 (1 locks the checkout to a single unit)");
  }
  return n;
}

json::Value buildProductsCreate(cli::Command& c, const Args& args) {
  // Both checks run before any field is built. An empty name, or a price of zero or below, stops
  // create.
  if (c.getString("name").empty() || c.getInt("price") <= 0) {
    fail("--name and --price (positive integer) are required");
  }
  // Each entry maps a flag to a request key. The send mode differs per entry: price_cents uses
  // Send::Always, currency Send::Given, and the other two the default.
  static constexpr Field kFields[] = {
      {.key = "name", .flag = "name"},
      {.key = "price_cents", .flag = "price", .send = Send::Always},
      {.key = "description", .flag = "description"},
      {.key = "currency", .flag = "currency", .send = Send::Given},
  };
  json::Value obj = json::Value::object();
  applyFields(obj, c, args, kFields);
  // max_quantity is sent only when the flag was passed; otherwise the member is absent from the
  // request.
  if (c.changed("max-quantity")) obj.set("max_quantity", maxQuantity(c));
  return obj;
}

// A value flag and the switch that clears the same member (sent as null).
void setOrClear(json::Value& obj, cli::Command& c, std::string_view key, std::string_view flag,
                std::string_view clearFlag, std::string_view bothMessage, json::Value (*value)(cli::Command&)) {
  // Passing the clear switch together with the value flag fails with bothMessage. The switch alone
  // sets key to JSON null. The value flag alone sets key from value(c), which may itself refuse
  // the input. With neither, obj is left untouched.
  const bool clear = c.getBool(clearFlag);
  if (clear && c.changed(flag)) fail(std::string(bothMessage));
  if (clear) {
    obj.set(std::string(key), nullptr);
  } else if (c.changed(flag)) {
    obj.set(std::string(key), value(c));
  }
}

// Sends only the members whose flags were passed, next to the id taken from the single positional
// argument.
json::Value buildProductsUpdate(cli::Command& c, const Args& args) {
  json::Value obj = json::Value::object();
  obj.set("product_id", args.at(0));
  if (c.changed("name")) {
    const std::string& name = c.getString("name");
    // A whitespace-only name is refused; any other name is sent as typed.
    if (text::trimSpace(name).empty()) fail("--name cannot be empty");
    obj.set("name", name);
  }
  if (c.changed("price")) {
    // Same positivity rule as create, but applied only when --price was passed.
    if (c.getInt("price") <= 0) fail("--price must be a positive integer (cents)");
    obj.set("price_cents", c.getInt("price"));
  }
  setOrClear(obj, c, "max_quantity", "max-quantity", "clear-max-quantity",
             "pass either --max-quantity or --clear-max-quantity, not both", maxQuantity);
  // A lambda adapts getString to the function-pointer parameter. An explicitly empty --description
  // is sent as an empty string, while --clear-description sends null.
  setOrClear(obj, c, "description", "description", "clear-description",
             "pass either --description or --clear-description, not both",
             [](cli::Command& command) { return json::Value(command.getString("description")); });
  // product_id is always set first, so a size of 1 means no flag added a member, e.g. "update
  // prod_x" on its own.
  if (obj.asObject().size() == 1) {
    fail(
        "nothing to update: pass at least one of --name, --description, --clear-description, --price, "
        "--max-quantity or --clear-max-quantity");
  }
  return obj;
}

// Shared by delete and link: the product id taken from positional argument 0 and always sent.
constexpr Field kProductID{.key = "product_id", .send = Send::Always, .pos = 0};

constexpr cli::CommandSpec kProductsGroup{.use = "products", .shortText = "Manage products"};

// Five subcommands: list, create, update, delete and link. Create and update build their requests
// in code, and the other three use field tables.
void fillProducts(cli::Command& group) {
  const ToolRow rows[] = {
      {.spec = {.use = "list",
                .shortText = "List products for this company",
                .example = "  brixvale products list\n"
                           "  brixvale products list --all"},
       .tool = "list_products",
       .flags = {{.name = "all", .kind = cli::FlagKind::Bool, .usage = "Include inactive products"}},
       .fields = {{.key = "active_only", .flag = "all", .send = Send::False}}},
      {.spec = {.use = "create",
                .shortText = "Create a product",
                .longText = "Create a one-time product with a price (not a subscription — there is no "
                            "interval or recurring flag). Price must meet Stripe's per-currency minimum "
                            "(USD/EUR: 50 cents). A payment link is auto-generated.",
                .example = "  brixvale products create --name \"Sourdough Starter Kit\" --price 1999 "
                           "--description \"Live starter, flour blend and a printed guide\"\n"
                           "  brixvale products create --name \"Baking Class\" --price 4500 --currency eur\n"
                           "  brixvale products create --name \"Founding Member Pass\" --price 9900 "
                           "--max-quantity 1"},
       .tool = "create_product",
       .flags = {{.name = "name", .usage = "Product name (required)"},
                 {.name = "price",
                  .kind = cli::FlagKind::Int,
                  .usage = "One-time price in cents, e.g. 999 = $9.99; USD/EUR min 50 (required)"},
                 {.name = "description", .usage = "Product description"},
                 {.name = "currency",
                  .def = "usd",
                  .usage = "Currency code. Omit to use the company's existing currency (usd for its first "
                           "product); a conflicting value is rejected"},
                 {.name = "max-quantity",
                  .kind = cli::FlagKind::Int,
                  .usage = "Most units one buyer can pick, 1-999999. Use 1 for a one-per-customer item; "
                           "omit for the default of 99"}},
       .build = buildProductsCreate},
      {.spec = {.use = "update <product-id>",
                .shortText = "Edit a product in place (keeps its checkout link)",
                .longText = "Fix a product's name, description, price or buyer quantity limit without "
                            "changing its checkout links. Use this instead of delete + create: delete + "
                            "create mints a new product with a NEW checkout URL and kills the old one, "
                            "breaking every link already published in ads, emails and site code. Only the "
                            "flags you pass are changed. Currency cannot be changed.",
                .example = "  brixvale products update prod_8Kq2… --price 2999\n"
                           "  brixvale products update prod_8Kq2… --name \"Sourdough Starter Kit XL\" "
                           "--description \"Twice the flour, same guide\"\n"
                           "  brixvale products update prod_8Kq2… --clear-description\n"
                           "  brixvale products update prod_8Kq2… --max-quantity 1",
                .args = cli::exactArgs(1)},
       .tool = "update_product",
       .flags =
           {{.name = "name", .usage = "New product name"},
            {.name = "price", .kind = cli::FlagKind::Int, .usage = "New one-time price in cents, e.g. 2999 = $29.99"},
            {.name = "description", .usage = "New product description"},
            {.name = "clear-description", .kind = cli::FlagKind::Bool, .usage = "Remove the product's description"},
            {.name = "max-quantity",
             .kind = cli::FlagKind::Int,
             .usage = "Most units one buyer can pick, 1-999999. Use 1 to lock a one-per-customer item, "
                      "on every link already published"},
            {.name = "clear-max-quantity",
             .kind = cli::FlagKind::Bool,
             .usage = "Go back to the default quantity ceiling of 99"}},
       .build = buildProductsUpdate},
      {.spec = {.use = "delete <product-id>",
                .shortText = "Delete (deactivate) a product",
                .longText = "Deactivate a product. Its per-product checkout link dies with it, so any buy "
                            "link already published in ads, emails or site code stops working. To change a "
                            "name, description or price, use `brixvale products update` instead: it keeps "
                            "the link alive.",
                .example = "  brixvale products delete prod_8Kq2…",
                .args = cli::exactArgs(1)},
       .tool = "delete_product",
       .fields = {kProductID}},
      {.spec = {.use = "link <product-id>",
                .shortText = "Get the per-product checkout link (live + test) for one product",
                .longText = "Get the per-product buy link for a single product — the recommended way to wire "
                            "a 'Buy' button for one item. Returns the live checkout_url (sells only that "
                            "product) and a separate, permanent test_checkout_url (Stripe test card 4242, no "
                            "real charge).",
                .example = "  brixvale products link prod_8Kq2…\n"
                           "  brixvale products link prod_8Kq2… | jq -r .result.checkout_url",
                .args = cli::exactArgs(1)},
       .tool = "get_product_payment_link",
       .fields = {kProductID}},
  };
  // asGroup's result is the command the rows are added to.
  addToolCommands(asGroup(group), rows);
}

}  // namespace

// Binds the products group spec to the function that fills in its subcommands.
const TopLevel kProductsCommand{kProductsGroup, fillProducts};

}  // namespace cmd
