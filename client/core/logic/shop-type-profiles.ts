/** Wording and defaults by kind of shop: what a job is called, examples, default categories and extras. */

export interface SaleExtra {
  key: string;
  label: string;
  commissionable: boolean;
}

export interface ShopTypeProfile {
  navLabel: string;
  jobSingular: string;
  jobPlural: string;
  itemType: string;
  idFieldLabel: string;
  idFieldPlaceholder: string;
  ticketLabel: string;
  inventoryExample: string;
  exampleMake: string;
  exampleModel: string;
  exampleColour: string;
  exampleIssue: string;
  exampleJobItems: readonly string[];
  defaultCategories: readonly string[];
  defaultExtras: readonly SaleExtra[];
  showRepairsModule: boolean;
  dashboardStatLabel: string;
  posSearchPlaceholder: string;
  shopNamePlaceholder: string;
}

const extras = (...pairs: Array<[string, string]>): SaleExtra[] => pairs.map(([key, label]) => ({ key, label, commissionable: true }));

const GENERIC: ShopTypeProfile = {
  navLabel: 'Jobs',
  jobSingular: 'Job',
  jobPlural: 'Jobs',
  itemType: 'Item',
  idFieldLabel: 'Reference',
  idFieldPlaceholder: 'e.g. REF-12345',
  ticketLabel: 'Work Order',
  inventoryExample: 'Widget Set',
  exampleMake: 'Acme',
  exampleModel: 'Widget Pro',
  exampleColour: 'Standard',
  exampleIssue: 'General service and inspection required.',
  exampleJobItems: ['Service Kit', 'Replacement Part'],
  defaultCategories: ['Part', 'Tool', 'Supply', 'Accessories', 'Other'],
  defaultExtras: extras(['warranty', 'Extended Warranty'], ['express', 'Express Service']),
  showRepairsModule: true,
  dashboardStatLabel: 'Active Jobs',
  posSearchPlaceholder: 'Search items by name, barcode or SKU...',
  shopNamePlaceholder: 'e.g. Tillora Business',
};

const REPAIR_WORDS = {
  navLabel: 'Repairs',
  jobSingular: 'Repair',
  jobPlural: 'Repairs',
  itemType: 'Device',
  ticketLabel: 'Repair Ticket',
  showRepairsModule: true,
  dashboardStatLabel: 'Active Repairs',
} as const;

const PROFILES: Readonly<Record<string, ShopTypeProfile>> = {
  phone_repair: {
    ...GENERIC,
    ...REPAIR_WORDS,
    idFieldLabel: 'IMEI',
    idFieldPlaceholder: 'e.g. 35 123402 123456 7',
    inventoryExample: 'iPhone 15 Pro Screen',
    exampleMake: 'Apple',
    exampleModel: 'iPhone 14 Pro',
    exampleColour: 'Space Black',
    exampleIssue: 'Screen cracked, touch not working in bottom-right corner.',
    exampleJobItems: ['iPhone 14 Pro Screen', 'iPhone 14 Pro Battery'],
    defaultCategories: ['Screen', 'Battery', 'Charging Port', 'Back Glass', 'Camera', 'Other'],
    defaultExtras: extras(['tempered_glass', 'Tempered Glass'], ['accessory', 'Accessories']),
    posSearchPlaceholder: 'Search items by name, barcode or IMEI...',
    shopNamePlaceholder: 'e.g. PhoneFix Pro',
  },
  electronics_repair: {
    ...GENERIC,
    ...REPAIR_WORDS,
    idFieldLabel: 'Serial Number',
    idFieldPlaceholder: 'e.g. SN-ABC123456',
    inventoryExample: 'iPad Air Battery',
    exampleMake: 'Sony',
    exampleModel: 'PlayStation 5',
    exampleColour: 'White',
    exampleIssue: 'Overheating during gameplay, fan noise excessive.',
    exampleJobItems: ['Thermal Paste Replacement', 'Fan Assembly'],
    defaultCategories: ['Battery', 'Port', 'Fan', 'Screen', 'Controller', 'Other'],
    defaultExtras: extras(['case', 'Protective Case'], ['cable', 'Charging Cable']),
    posSearchPlaceholder: 'Search items by name, barcode or serial...',
    shopNamePlaceholder: 'e.g. TechFix Solutions',
  },
  computer_repair: {
    ...GENERIC,
    ...REPAIR_WORDS,
    idFieldLabel: 'Serial Number',
    idFieldPlaceholder: 'e.g. SN-DEL12345678',
    inventoryExample: 'MacBook Pro SSD 1TB',
    exampleMake: 'Dell',
    exampleModel: 'XPS 13',
    exampleColour: 'Silver',
    exampleIssue: 'SSD failure, system not booting. Data recovery requested.',
    exampleJobItems: ['1TB NVMe SSD', 'Thermal Paste'],
    defaultCategories: ['SSD', 'RAM', 'Screen', 'Battery', 'Keyboard', 'Other'],
    defaultExtras: extras(['usb_hub', 'USB-C Hub'], ['sleeve', 'Laptop Sleeve']),
    posSearchPlaceholder: 'Search items by name, barcode or serial...',
    shopNamePlaceholder: 'e.g. PC Rescue Centre',
  },
  retail: {
    ...GENERIC,
    itemType: 'Product',
    idFieldLabel: 'SKU',
    idFieldPlaceholder: 'e.g. SKU-001234',
    inventoryExample: 'USB-C Cable (2m)',
    exampleMake: '',
    exampleModel: '',
    exampleColour: '',
    exampleIssue: '',
    exampleJobItems: [],
    defaultCategories: ['Accessories', 'Cable', 'Case', 'Adapter', 'Storage', 'Other'],
    defaultExtras: extras(['gift_wrap', 'Gift Wrapping'], ['extended_warranty', 'Extended Warranty']),
    showRepairsModule: false,
    dashboardStatLabel: 'Active Orders',
    posSearchPlaceholder: 'Search products by name, barcode or SKU...',
    shopNamePlaceholder: 'e.g. Tillora Retail',
  },
  general: {
    ...GENERIC,
    inventoryExample: 'Service Toolkit',
    shopNamePlaceholder: 'e.g. Tillora Services',
  },
  vehicle_garage: {
    ...GENERIC,
    itemType: 'Vehicle',
    idFieldLabel: 'Registration',
    idFieldPlaceholder: 'e.g. AB12 CDE',
    ticketLabel: 'Service Ticket',
    inventoryExample: 'Michelin Pilot Sport Tyre',
    exampleMake: 'Ford',
    exampleModel: 'Focus',
    exampleColour: 'Magnetic Grey',
    exampleIssue: 'Brake pads worn, tyres below legal tread depth. Full service due.',
    exampleJobItems: ['Front Brake Pads', 'MOT Service'],
    defaultCategories: ['Tyre', 'Brake', 'Oil', 'Filter', 'Battery', 'Other'],
    defaultExtras: extras(['valet', 'Interior Valet'], ['diagnostic', 'Full Diagnostic']),
    posSearchPlaceholder: 'Search parts by name, barcode or SKU...',
    shopNamePlaceholder: 'e.g. Tillora Garage',
  },
  custom: { ...GENERIC },
};

/** The profile of a shop type; the generic one for an empty or unknown type. */
export function shopTypeProfile(shopType: string | null | undefined): ShopTypeProfile {
  if (shopType && Object.prototype.hasOwnProperty.call(PROFILES, shopType)) return PROFILES[shopType] as ShopTypeProfile;
  return GENERIC;
}
