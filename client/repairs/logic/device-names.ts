/**
 * Device makes, models and colours: the built-in tables with their aliases,
 * the canonical spelling of what staff type, colour swatches, and the
 * per-shop display names of makes and models.
 */

/** Trimmed, lower-cased, runs of white space collapsed. */
export function normaliseName(text: string | null | undefined): string {
  return (text ?? '').trim().toLowerCase().replace(/\s+/g, ' ');
}

interface Named {
  name: string;
  aliases: readonly string[];
}

export const MAKES: readonly Named[] = [
  { name: 'Apple', aliases: ['appl', 'aapl', 'iphone', 'ipad', 'ipod'] },
  { name: 'Samsung', aliases: ['sam', 'samsng', 'galaxy'] },
  { name: 'Google', aliases: ['pixel', 'gogle'] },
  { name: 'Huawei', aliases: ['huwei'] },
  { name: 'Honor', aliases: [] },
  { name: 'Xiaomi', aliases: ['redmi', 'poco'] },
  { name: 'OnePlus', aliases: ['1+', 'one plus', 'oneplus'] },
  { name: 'Motorola', aliases: ['moto', 'motor'] },
  { name: 'Nokia', aliases: [] },
  { name: 'Sony', aliases: ['xperia'] },
  { name: 'OPPO', aliases: ['oppo'] },
  { name: 'Vivo', aliases: [] },
  { name: 'Nothing', aliases: [] },
  { name: 'Fairphone', aliases: [] },
  { name: 'CAT', aliases: ['caterpillar'] },
  { name: 'Doro', aliases: [] },
];

const IPHONES = [
  'iPhone SE', 'iPhone SE (2020)', 'iPhone SE (2022)', 'iPhone X', 'iPhone XR', 'iPhone XS', 'iPhone XS Max', 'iPhone 11', 'iPhone 11 Pro',
  'iPhone 11 Pro Max', 'iPhone 12', 'iPhone 12 mini', 'iPhone 12 Pro', 'iPhone 12 Pro Max', 'iPhone 13', 'iPhone 13 mini', 'iPhone 13 Pro',
  'iPhone 13 Pro Max', 'iPhone 14', 'iPhone 14 Plus', 'iPhone 14 Pro', 'iPhone 14 Pro Max', 'iPhone 15', 'iPhone 15 Plus', 'iPhone 15 Pro',
  'iPhone 15 Pro Max', 'iPhone 16', 'iPhone 16 Plus', 'iPhone 16 Pro', 'iPhone 16 Pro Max', 'iPhone 16e',
];
const IPADS = ['iPad', 'iPad Air', 'iPad Pro', 'iPad mini'];
const EXTRA_IPHONE_ALIASES: Record<string, string[]> = { 'iPhone SE (2020)': ['se 2020', 'se2'], 'iPhone SE (2022)': ['se 2022', 'se3'] };

export const APPLE_MODELS: readonly Named[] = [
  ...IPHONES.map((name) => ({ name, aliases: [normaliseName(name.replace(/^iPhone /, '')), normaliseName(name), ...(EXTRA_IPHONE_ALIASES[name] ?? [])] })),
  ...IPADS.map((name) => ({ name, aliases: [normaliseName(name)] })),
  { name: 'Apple Watch', aliases: ['watch', 'apple watch'] },
];

const GALAXIES = ['S21', 'S21 Ultra', 'S22', 'S22 Ultra', 'S23', 'S23 Ultra', 'S24', 'S24 Ultra', 'S25', 'S25 Ultra', 'A14', 'A15', 'A54', 'A55', 'Z Flip 5', 'Z Flip 6', 'Z Fold 5', 'Z Fold 6'];

export const SAMSUNG_MODELS: readonly Named[] = GALAXIES.map((short) => ({
  name: `Galaxy ${short}`,
  aliases: [normaliseName(short), normaliseName(`galaxy ${short}`), ...(short.startsWith('Z ') ? [normaliseName(short.slice(2))] : [])],
}));

interface Colour extends Named {
  swatch: string;
}

export const COLOURS: readonly Colour[] = [
  { name: 'Black', aliases: ['blk', 'bk', 'noir', 'jet black', 'midnight black'], swatch: '#111111' },
  { name: 'White', aliases: ['wht', 'blanc'], swatch: '#f8f8f8' },
  { name: 'Silver', aliases: ['sil', 'シルバー'], swatch: '#c0c0c0' },
  { name: 'Space Grey', aliases: ['space gray', 'spacegrey', 'spacegray'], swatch: '#4a4a4f' },
  { name: 'Graphite', aliases: ['graph'], swatch: '#41424c' },
  { name: 'Midnight', aliases: [], swatch: '#1f2430' },
  { name: 'Starlight', aliases: [], swatch: '#f0e8db' },
  { name: 'Gold', aliases: ['gld'], swatch: '#d4af37' },
  { name: 'Rose Gold', aliases: ['rosegold', 'pink gold'], swatch: '#e0a39a' },
  { name: 'Blue', aliases: ['blu', 'navy', 'pacific blue', 'sierra blue', 'blue titanium'], swatch: '#2563eb' },
  { name: 'Green', aliases: ['grn', 'alpine green'], swatch: '#16a34a' },
  { name: 'Purple', aliases: ['purp', 'deep purple'], swatch: '#7e22ce' },
  { name: 'Red', aliases: ['(product)red', 'product red', 'red'], swatch: '#dc2626' },
  { name: 'Pink', aliases: [], swatch: '#f472b6' },
  { name: 'Yellow', aliases: ['ylw'], swatch: '#facc15' },
  { name: 'Orange', aliases: ['org'], swatch: '#f97316' },
  { name: 'Coral', aliases: [], swatch: '#ff7f50' },
  { name: 'Teal', aliases: [], swatch: '#0d9488' },
  { name: 'Natural Titanium', aliases: ['natural', 'nat titanium'], swatch: '#b9b3a8' },
  { name: 'Desert Titanium', aliases: ['desert'], swatch: '#c4a788' },
  { name: 'Clear', aliases: ['transparent'], swatch: '#e5e7eb' },
  { name: 'Dark Blue', aliases: ['dk blue', 'darkblue', 'navy blue'], swatch: '#1e3a8a' },
  { name: 'Light Blue', aliases: ['lt blue', 'lightblue', 'sky blue', 'sky'], swatch: '#93c5fd' },
  { name: 'Navy', aliases: ['navy blue'], swatch: '#1e2a5a' },
  { name: 'Brown', aliases: ['brn', 'chocolate'], swatch: '#7c4a21' },
  { name: 'Burgundy', aliases: ['wine', 'maroon'], swatch: '#800020' },
  { name: 'Beige', aliases: ['biege'], swatch: '#e8dcc4' },
  { name: 'Cream', aliases: [], swatch: '#fffdd0' },
  { name: 'Champagne', aliases: [], swatch: '#f7e7ce' },
  { name: 'Lavender', aliases: [], swatch: '#b4a7d6' },
  { name: 'Mint', aliases: ['mint green'], swatch: '#98e8c1' },
  { name: 'Grey', aliases: ['gray', 'gry'], swatch: '#808080' },
  { name: 'Light Grey', aliases: ['light gray', 'silver grey'], swatch: '#c8c8c8' },
  { name: 'Dark Grey', aliases: ['dark gray', 'charcoal'], swatch: '#404040' },
  { name: 'Bronze', aliases: [], swatch: '#a97142' },
  { name: 'Copper', aliases: [], swatch: '#b87333' },
  { name: 'Titanium', aliases: [], swatch: '#8a8d8f' },
  { name: 'Phantom Black', aliases: [], swatch: '#1a1a1a' },
  { name: 'Cosmic Grey', aliases: ['cosmic gray'], swatch: '#6b6b70' },
  { name: 'Aura Glow', aliases: [], swatch: '#d9d3f0' },
  { name: 'Product Red', aliases: ['product red'], swatch: '#c8102e' },
];

function lookUp(table: readonly Named[], text: string): Named | undefined {
  const key = normaliseName(text);
  if (!key) return undefined;
  return table.find((entry) => normaliseName(entry.name) === key) ?? table.find((entry) => entry.aliases.includes(key));
}

/** The table make that a typed make names (by name or alias), else the text as typed. */
export function canonicalMake(make: string | null | undefined): string {
  const text = (make ?? '').trim();
  return lookUp(MAKES, text)?.name ?? text;
}

/** The built-in models of a canonical make (Apple and Samsung only). */
export function tableModels(make: string | null | undefined): readonly Named[] {
  const canonical = canonicalMake(make);
  if (canonical === 'Apple') return APPLE_MODELS;
  if (canonical === 'Samsung') return SAMSUNG_MODELS;
  return [];
}

/** The table model of the make that a typed model names; "iphone…"/"ipad…" spelled properly; else as typed. */
export function canonicalModel(make: string | null | undefined, model: string | null | undefined): string {
  const text = (model ?? '').trim();
  const hit = lookUp(tableModels(make), text);
  if (hit) return hit.name;
  if (/^iphone/i.test(text)) return `iPhone${text.slice(6)}`;
  if (/^ipad/i.test(text)) return `iPad${text.slice(4)}`;
  return text;
}

function capitaliseWords(text: string): string {
  return text.replace(/\S+/g, (word) => word[0]!.toUpperCase() + word.slice(1).toLowerCase());
}

function canonicalOneColour(text: string): string {
  const trimmed = text.trim();
  return lookUp(COLOURS, trimmed)?.name ?? capitaliseWords(trimmed);
}

/** A colour as stored: one table colour (or the text in capitals), or at most two joined by "/". */
export function canonicalColour(colour: string | null | undefined): string {
  const text = (colour ?? '').trim();
  if (!text) return '';
  if (!text.includes('/')) return canonicalOneColour(text);
  const parts: string[] = [];
  for (const part of text.split('/')) {
    const name = canonicalOneColour(part);
    if (name && !parts.some((p) => p.toLowerCase() === name.toLowerCase())) parts.push(name);
    if (parts.length === 2) break;
  }
  return parts.join('/');
}

const BASE_SWATCHES: Array<[string[], string]> = [
  [['black'], '#111111'], [['white'], '#f8f8f8'], [['silver'], '#c0c0c0'], [['grey', 'gray'], '#808080'], [['blue'], '#2563eb'],
  [['navy'], '#1e2a5a'], [['green'], '#16a34a'], [['red'], '#dc2626'], [['pink'], '#f472b6'], [['purple'], '#7e22ce'],
  [['yellow'], '#facc15'], [['orange'], '#f97316'], [['gold'], '#d4af37'], [['brown'], '#7c4a21'], [['beige'], '#e8dcc4'],
  [['cream'], '#fffdd0'], [['teal'], '#0d9488'], [['cyan'], '#06b6d4'], [['mint'], '#98e8c1'], [['lavender'], '#b4a7d6'],
  [['burgundy', 'maroon'], '#800020'], [['bronze'], '#a97142'], [['copper'], '#b87333'], [['coral'], '#ff7f50'], [['titanium'], '#8a8d8f'],
];
export const NEUTRAL_SWATCH = '#9ca3af';

function shade(hex: string, channel: (c: number) => number): string {
  const n = parseInt(hex.slice(1), 16);
  const parts = [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((c) => Math.max(0, Math.min(255, Math.round(channel(c)))));
  return `#${parts.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

/**
 * The swatch of one colour name: the table's, else the first base colour the
 * name equals, ends with or contains, darkened for "dark"/"deep" and lightened
 * for "light"/"pale"; a neutral grey when nothing matches.
 */
export function colourSwatch(colour: string | null | undefined): string {
  const key = normaliseName(colour);
  const known = lookUp(COLOURS, key) as Colour | undefined;
  if (known) return known.swatch;
  const base =
    BASE_SWATCHES.find(([names]) => names.some((n) => key === n)) ??
    BASE_SWATCHES.find(([names]) => names.some((n) => key.endsWith(n))) ??
    BASE_SWATCHES.find(([names]) => names.some((n) => key.includes(n)));
  if (!base) return NEUTRAL_SWATCH;
  if (/^(dark|deep) /.test(key)) return shade(base[1], (c) => c * 0.45);
  if (/^(light|pale) /.test(key)) return shade(base[1], (c) => c + (255 - c) * 0.45);
  return base[1];
}

/** Per-shop display names: `makes` by normalised make, `models` by "make|model" (both normalised). */
export interface DeviceDisplayNames {
  makes: Record<string, string>;
  models: Record<string, string>;
}

export const EMPTY_DISPLAY_NAMES: DeviceDisplayNames = { makes: {}, models: {} };

/** Reads the stored display names; anything unreadable is empty. */
export function readDisplayNames(text: string | null | undefined): DeviceDisplayNames {
  try {
    const value = JSON.parse(text ?? '') as Partial<DeviceDisplayNames>;
    const pick = (o: unknown) => (o && typeof o === 'object' ? Object.fromEntries(Object.entries(o).filter(([, v]) => typeof v === 'string')) : {});
    return { makes: pick(value?.makes) as Record<string, string>, models: pick(value?.models) as Record<string, string> };
  } catch {
    return { makes: {}, models: {} };
  }
}

export function displayMake(make: string | null | undefined, names: DeviceDisplayNames): string {
  const canonical = canonicalMake(make);
  return names.makes[normaliseName(canonical)] ?? canonical;
}

export function displayModel(make: string | null | undefined, model: string | null | undefined, names: DeviceDisplayNames): string {
  const canonical = canonicalModel(make, model);
  return names.models[`${normaliseName(canonicalMake(make))}|${normaliseName(canonical)}`] ?? canonical;
}

/**
 * The display names after staff typed a make and model: a text that differs
 * from the canonical name only in case or spacing becomes that name's
 * display name. Null when nothing changes.
 */
export function learnDisplayNames(names: DeviceDisplayNames, typedMake: string, typedModel: string): DeviceDisplayNames | null {
  const make = canonicalMake(typedMake);
  const model = canonicalModel(make, typedModel);
  let next: DeviceDisplayNames | null = null;
  const makeText = typedMake.trim().replace(/\s+/g, ' ');
  if (makeText && makeText !== make && normaliseName(makeText) === normaliseName(make) && names.makes[normaliseName(make)] !== makeText) {
    next = { makes: { ...names.makes, [normaliseName(make)]: makeText }, models: { ...names.models } };
  }
  const modelText = typedModel.trim().replace(/\s+/g, ' ');
  const modelKey = `${normaliseName(make)}|${normaliseName(model)}`;
  if (modelText && modelText !== model && normaliseName(modelText) === normaliseName(model) && names.models[modelKey] !== modelText) {
    next = { makes: { ...(next ?? names).makes }, models: { ...(next ?? names).models, [modelKey]: modelText } };
  }
  return next;
}

/**
 * What the once-per-page rewrite makes of a stored make, model and colour:
 * canonical names, and an "iphone …"/"ipad …" make without a model split into
 * make "Apple" and that model. Null when nothing changes.
 */
export function canonicalDevice(record: { device_make?: unknown; device_model?: unknown; colour?: unknown }): { device_make: string; device_model: string; colour: string | null } | null {
  let make = typeof record.device_make === 'string' ? record.device_make : '';
  let model = typeof record.device_model === 'string' ? record.device_model : '';
  if (/^(iphone|ipad)\b.+/i.test(make.trim()) && !model.trim()) {
    model = make.trim();
    make = 'Apple';
  }
  const nextMake = canonicalMake(make);
  const nextModel = canonicalModel(nextMake, model);
  const colourText = typeof record.colour === 'string' ? record.colour : null;
  const nextColour = colourText === null ? null : canonicalColour(colourText);
  const unchanged = nextMake === (record.device_make ?? '') && nextModel === (record.device_model ?? '') && nextColour === colourText;
  return unchanged ? null : { device_make: nextMake, device_model: nextModel, colour: nextColour };
}
