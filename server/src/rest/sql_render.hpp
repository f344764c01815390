#pragma once
// Renders a bound plan as one parameterised SQL statement. Identifiers come
// only from the schema cache (SqlIdent); every value from the request is a
// parameter. Rows are turned into JSON by the database (json_agg), which is
// faster than building JSON here.
//
// An envelope statement answers one row: (total or NULL, rows in the page,
// body text or NULL).
#include "server/src/rest/plan.hpp"

namespace tillora::rest {

Statement render_read(const ReadPlan& plan);
Statement render_write(const WritePlan& plan);
Statement render_call(const CallPlan& plan);

}  // namespace tillora::rest
