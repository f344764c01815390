/** Generated stock items: the same in every run (fixed seed), with the commas, quotes and accents real lists have. */
import type { InventoryItem } from '../../client/inventory/logic/stock-records';

const BRANDS = ['Apple', 'Samsung', 'Google', 'Xiaomi', 'Sony', 'Nokia', 'Motorola', 'OnePlus', 'Huawei', 'Oppo'];
const PARTS = ['Screen', 'Battery', 'Charging port', 'Back glass', 'Camera lens', 'Case', 'Tempered glass', 'USB-C cable', 'Earpiece', 'Frame'];
const MODELS = ['13', '14 Pro', 'S21', 'S23 Ultra', 'Pixel 7', 'Pixel 8a', 'Redmi Note 12', 'Xperia 5', 'G60', 'Nord 3'];
const SUPPLIERS = ['Parts Ltd', 'Mobile Spares, Inc.', 'Café Électronique', 'North "Best" Supplies', null];
const CATEGORIES = ['Parts', 'Accessories', 'Phones', 'Tablets', 'Services'];

function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

export function stockItems(count: number, shopId = 's'): InventoryItem[] {
  const next = random(11);
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]!;
  return Array.from({ length: count }, (_, i) => {
    const cost = Math.round(next() * 5_000) / 100;
    return {
      id: `item-${i}`,
      shop_id: shopId,
      barcode: String(5_000_000_000_000 + i * 7),
      item_name: `${pick(BRANDS)} ${pick(MODELS)} ${pick(PARTS)}${i % 9 === 0 ? ', black' : ''}`,
      category: pick(CATEGORIES),
      condition: next() < 0.2 ? 'Refurbished' : 'New',
      cost_price: cost,
      retail_price: Math.round(cost * 250) / 100,
      tax_included: true,
      is_variable_price: false,
      stock_level: Math.floor(next() * 40),
      low_stock_threshold: 5,
      supplier_name: pick(SUPPLIERS),
      supplier_sku: next() < 0.5 ? `SKU-${i}` : null,
      description: next() < 0.3 ? `Fits model ${pick(MODELS)}\nGenuine "OEM" grade` : null,
      image_url: null,
      pos_service_id: null,
      commissionable: false,
      commission_type: 'percent',
      commission_rate: 0,
      commission_fixed_amount: 0,
      custom_metadata: { stock_tracking: 'counted' },
    };
  });
}
