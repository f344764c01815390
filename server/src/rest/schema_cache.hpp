#pragma once
// What the REST dialect may name: the exposed schemas' tables, views,
// columns, keys and functions, read from the database catalogue. The only
// place a SQL identifier (SqlIdent) can be made, so every name that reaches
// SQL is one the catalogue has.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillora::rest {

class SchemaCache;

// A quoted SQL identifier taken from the catalogue. Only SchemaCache makes them.
class SqlIdent {
 public:
  const std::string& sql() const { return quoted_; }
  const std::string& name() const { return name_; }

 private:
  friend class SchemaCache;
  explicit SqlIdent(std::string name);
  std::string name_;
  std::string quoted_;
};

struct Column {
  SqlIdent ident;
  std::string type;   // format_type(), e.g. "uuid", "text[]", "jsonb"
  char category = 'U';  // pg_type.typcategory: 'S' string, 'N' number, 'A' array, …
  bool has_default = false;
  bool primary_key = false;
  const std::string& name() const { return ident.name(); }
  bool is_json() const { return type == "json" || type == "jsonb"; }
};

// A foreign key from this table's columns to another relation's columns.
struct ForeignKey {
  std::string name;
  std::vector<std::string> columns;
  std::string target_schema;
  std::string target_table;
  std::vector<std::string> target_columns;
};

struct Table {
  SqlIdent schema;
  SqlIdent ident;
  bool writable = true;  // tables; views are read-only here
  std::vector<Column> columns;
  std::vector<std::string> primary_key;
  std::vector<ForeignKey> foreign_keys;
  const std::string& name() const { return ident.name(); }
  std::string qualified() const { return schema.sql() + "." + ident.sql(); }
  const Column* column(std::string_view name) const;
};

struct Parameter {
  SqlIdent ident;
  std::string type;
};

struct Function {
  SqlIdent schema;
  SqlIdent ident;
  std::vector<Parameter> params;  // IN parameters in order
  int defaults = 0;               // how many trailing parameters have defaults
  std::string return_type;
  bool returns_set = false;
  bool returns_void = false;
  // Rows of a table or composite type: their columns, for select and filters.
  std::vector<Column> result_columns;
  bool volatile_ = true;
  const std::string& name() const { return ident.name(); }
  std::string qualified() const { return schema.sql() + "." + ident.sql(); }
  bool returns_rows() const { return !result_columns.empty(); }
};

// Plain descriptions the cache is built from (the catalogue loader's rows,
// or a fixture in tests).
struct ColumnSpec {
  std::string name;
  std::string type;
  char category = 'U';
  bool has_default = false;
};
struct TableSpec {
  std::string schema;
  std::string name;
  bool writable = true;
  std::vector<ColumnSpec> columns;
  std::vector<std::string> primary_key;
  std::vector<ForeignKey> foreign_keys;
};
struct ParameterSpec {
  std::string name;
  std::string type;
};
struct FunctionSpec {
  std::string schema;
  std::string name;
  std::vector<ParameterSpec> params;
  int defaults = 0;
  std::string return_type;
  bool returns_set = false;
  // The relation whose row type the function returns ("schema.table"), or
  // the columns of its TABLE (…) / OUT parameters.
  std::string returns_relation;
  std::vector<ColumnSpec> result_columns;
  bool volatile_ = true;
};

class SchemaCache {
 public:
  SchemaCache(std::vector<std::string> schemas, const std::vector<TableSpec>& tables,
              const std::vector<FunctionSpec>& functions);

  // The exposed schemas; the first is the default one.
  const std::vector<std::string>& schemas() const { return schemas_; }
  const Table* table(std::string_view schema, std::string_view name) const;
  // Every overload of a function.
  std::vector<const Function*> functions(std::string_view schema, std::string_view name) const;
  // Tables in the schema with a foreign key to or from the given table.
  std::vector<const Table*> tables_of(std::string_view schema) const;
  // For "Perhaps you meant …" hints.
  std::optional<std::string> closest_table(std::string_view schema, std::string_view name) const;

 private:
  std::vector<std::string> schemas_;
  std::map<std::string, std::unique_ptr<Table>, std::less<>> tables_;         // "schema.name"
  std::multimap<std::string, std::unique_ptr<Function>, std::less<>> functions_;
};

}  // namespace tillora::rest
