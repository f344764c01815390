import { describe, expect, test } from 'vitest';
import { containsPattern, escapeLikeText, ilikeAnyFilter, inListFilter, quoteFilterValue } from './filter-escape';

/** Splits an `or(...)` expression the way the backend's dialect does: at commas outside quotes. */
function splitConditions(expression: string): string[] {
  const parts: string[] = [];
  let current = '';
  let quoted = false;
  for (let i = 0; i < expression.length; i++) {
    const c = expression[i]!;
    if (quoted && c === '\\') {
      current += c + (expression[++i] ?? '');
      continue;
    }
    if (c === '"') quoted = !quoted;
    if (c === ',' && !quoted) {
      parts.push(current);
      current = '';
    } else current += c;
  }
  parts.push(current);
  return parts;
}

describe('filter escaping', () => {
  test.each([
    ['plain', 'Smith', '"Smith"'],
    ['comma and brackets', 'Smith, J (Ltd)', '"Smith, J (Ltd)"'],
    ['quote', 'the "best" shop', '"the \\"best\\" shop"'],
    ['backslash', 'a\\b', '"a\\\\b"'],
    ['a forged condition', 'x",id.neq."0', '"x\\",id.neq.\\"0"'],
  ])('%s is quoted', (_case, text, quoted) => {
    expect(quoteFilterValue(text)).toBe(quoted);
  });

  test.each([
    ['100%', '100\\%'],
    ['snake_case', 'snake\\_case'],
    ['star*', 'star_'],
    ['back\\slash', 'back\\\\slash'],
  ])('like wildcards in %s match literally', (text, escaped) => {
    expect(escapeLikeText(text)).toBe(escaped);
  });

  test('typed text never adds a condition to an or() search', () => {
    const hostile = 'a,name.neq.x),or(id.gt.0';
    const expression = ilikeAnyFilter(['name', 'mobile', 'email'], hostile);
    const conditions = splitConditions(expression);
    expect(conditions).toHaveLength(3);
    for (const condition of conditions) expect(condition.endsWith(`.ilike.${containsPattern(hostile)}`)).toBe(true);
  });

  test('in-lists quote every element', () => {
    expect(inListFilter(['a', 'b,c'])).toBe('("a","b,c")');
  });
});
