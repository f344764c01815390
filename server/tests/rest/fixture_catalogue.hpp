/*
 * Builds an in-memory schema of five tables and two functions, with the columns, keys and
 * signatures written out as literals. Each call constructs a new SchemaCache and returns it by
 * value; the fuzz target keeps its one in a static for that reason. That target looks up
 * pos.inventory and pos.shops by name and binds against them directly, so both tables must stay.
 */
#pragma once
// A small catalogue in the shape of the shop schema, for the REST dialect's
// data-file cases and the query-string fuzz target (no database needed).
#include "server/src/rest/schema_cache.hpp"

namespace tillora::rest::testing {

inline SchemaCache fixture_catalogue() {
  auto col = [](std::string name, std::string type, char category, bool has_default = false) {
    return ColumnSpec{std::move(name), std::move(type), category, has_default};
  };
  // Foreign keys name their target by schema, table and column as plain strings: renaming
  // pos.shops means changing the keys of shop_members and inventory too.
  std::vector<TableSpec> tables{
      {"pos", "shops", true,
       {col("id", "uuid", 'U', true), col("name", "text", 'S'), col("owner_user_id", "uuid", 'U')},
       {"id"},
       {{"shops_owner_user_id_fkey", {"owner_user_id"}, "pos", "user_profiles", {"id"}}}},
      {"pos", "user_profiles", true,
       {col("id", "uuid", 'U'), col("email", "text", 'S')},
       {"id"},
       {}},
      {"pos", "shop_members", true,
       {col("id", "uuid", 'U', true), col("shop_id", "uuid", 'U'), col("user_id", "uuid", 'U'),
        col("role", "text", 'S')},
       {"id"},
       {{"shop_members_shop_id_fkey", {"shop_id"}, "pos", "shops", {"id"}}}},
      {"pos", "inventory", true,
       {col("id", "uuid", 'U', true), col("shop_id", "uuid", 'U'), col("item_name", "text", 'S'),
        col("barcode", "text", 'S'), col("stock_level", "integer", 'N', true),
        col("retail_price", "numeric", 'N', true), col("custom_metadata", "jsonb", 'U', true),
        col("tags", "text[]", 'A'), col("created_at", "timestamp with time zone", 'D', true)},
       {"id"},
       {{"inventory_shop_id_fkey", {"shop_id"}, "pos", "shops", {"id"}}}},
      {"pos", "inventory_pos_services", true,
       {col("id", "uuid", 'U', true), col("shop_id", "uuid", 'U'), col("inventory_id", "uuid", 'U'),
        col("pos_service_id", "uuid", 'U')},
       {"id"},
       {}},
  };
  // low_stock returns rows of pos.inventory, so that name has to match the table above.
  std::vector<FunctionSpec> functions{
      {"pos", "adjust_inventory_stock",
       {{"p_id", "uuid"}, {"p_shop_id", "uuid"}, {"p_delta", "integer"}},
       0, "integer", false, "", {}, true},
      {"pos", "low_stock",
       {{"p_shop_id", "uuid"}, {"p_below", "integer"}},
       1, "SETOF pos.inventory", true, "pos.inventory", {}, false},
  };
  return SchemaCache({"pos", "public"}, tables, functions);
}

}  // namespace tillora::rest::testing
