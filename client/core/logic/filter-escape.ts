/**
 * The one way user-typed text enters a backend filter expression. Filter
 * expressions (`or(...)`, `ilike`, `in`) are parsed by the backend: a comma, a
 * dot, a bracket or a quote in a customer's name must stay part of the value
 * and never start another condition.
 */

/** Wraps a value in double quotes, escaping backslashes and quotes, so reserved characters stay literal. */
export function quoteFilterValue(text: string): string {
  return `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

/**
 * Escapes the LIKE wildcards of a search text so it matches literally. The
 * backend also reads `*` as "any text" in like patterns; a typed `*` becomes
 * `_` (one character), so it can never widen a search to everything.
 */
export function escapeLikeText(text: string): string {
  return text.replace(/[\\%_]/g, (c) => `\\${c}`).replace(/\*/g, '_');
}

/** A "contains" pattern for `ilike`, quoted for use inside a filter expression. */
export function containsPattern(text: string): string {
  return quoteFilterValue(`%${escapeLikeText(text)}%`);
}

/** `col.ilike."%text%"` joined by commas, for an `or(...)` search over several columns. */
export function ilikeAnyFilter(columns: readonly string[], text: string): string {
  const pattern = containsPattern(text);
  return columns.map((column) => `${column}.ilike.${pattern}`).join(',');
}

/** `col.eq."value"` joined by commas, for an `or(...)` of exact matches. */
export function eqAnyFilter(columns: readonly string[], value: string): string {
  const quoted = quoteFilterValue(value);
  return columns.map((column) => `${column}.eq.${quoted}`).join(',');
}

/** A list for the `in` operator, every element quoted: `("a","b,c")`. */
export function inListFilter(values: readonly string[]): string {
  return `(${values.map(quoteFilterValue).join(',')})`;
}
