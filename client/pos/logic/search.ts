/**
 * Till search: accent-insensitive, word by word, so "cafe usb c" finds
 * "Café USB-C cable".
 */

/** Lower case, accents removed, every run of characters other than a–z and 0–9 one space, trimmed. */
export function normaliseSearchText(text: unknown): string {
  if (text === null || text === undefined) return '';
  return String(text)
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

/** The words of a query, already normalised; none for an empty query. */
export function searchWords(query: string): string[] {
  const normalised = normaliseSearchText(query);
  return normalised ? normalised.split(' ') : [];
}

/**
 * Whether every word of the query occurs in the joined fields, or in that
 * text with its spaces removed ("usbc" finds "USB-C"). An empty query matches.
 */
export function searchMatches(query: string, ...fields: unknown[]): boolean {
  return wordsMatch(searchWords(query), normaliseSearchText(fields.filter((f) => f !== null && f !== undefined).join(' ')));
}

/** The same test with the query's words and the candidate's normalised text prepared once. */
export function wordsMatch(words: readonly string[], haystack: string): boolean {
  if (words.length === 0) return true;
  let compact: string | null = null;
  for (const word of words) {
    if (haystack.includes(word)) continue;
    compact ??= haystack.replace(/ /g, '');
    if (!compact.includes(word)) return false;
  }
  return true;
}
