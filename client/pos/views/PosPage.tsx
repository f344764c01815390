/**
 * "/pos": the till. Catalogue and search on the left, the basket on the
 * right; checkout, the card terminal and the receipt choice in dialogs. The
 * till works from the local store alone; the network only refreshes it.
 */
import { createElement, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getSupabase, isOnline } from '../../core/data/backend-client';
import { isStaffPinRequired, useCurrentStaff } from '../../core/data/current-staff';
import { readKey, writeKey } from '../../core/data/device-storage';
import { beginPosSale, endPosSale, getSyncEngine, localDb, newId } from '../../core/data/local-store';
import { useSession } from '../../core/data/session-context';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { canAccess } from '../../core/logic/can-access';
import { formatMoneyIn } from '../../core/logic/format';
import { isNonCodeText } from '../../core/logic/scan-classify';
import { useAppLock } from '../../core/views/AppLock';
import { attachScannerListener } from '../../core/views/scanner-listener';
import { useScreenLock } from '../../core/views/ScreenLock';
import { useSettings } from '../../core/views/SettingsProvider';
import { readOrderLedger } from '../../inventory/logic/order-ledger';
import type { ReceiptData } from '../../printing/logic/receipt-data';
import { saleChoice } from '../logic/receipt-choice';
import { basketTotals, lineBreakdown, type BasketLine, type OrderDiscountType } from '../logic/basket';
import {
  addService,
  addStockItem,
  changeQty,
  orderBalanceLine,
  removeLine,
  renameLine,
  resetLine,
  setLineAmount,
  setLineDiscount,
  setLineNote,
  setUnitDiscount,
  setVariableAmount,
  toggleOrder,
  type SoldFromButton,
  type TillStockItem,
} from '../logic/basket-lines';
import { isFolder, looksLikeTradeIn, readSortMode, type SortMode, type TillButton } from '../logic/catalogue';
import { amountDueNow, checkoutError, customerOrder, defaultPaymentMethod, enabledPaymentMethods, shouldOpenDrawer } from '../logic/checkout';
import {
  autoRules,
  generatePromoCode,
  matchAutoRule,
  promoFromForm,
  promoFromPreset,
  promoFromRule,
  promoFromTemplate,
  receiptVoucherSource,
  validatePromo,
  type PromoCode,
  type PromoPreset,
  type VoucherForm,
} from '../logic/promo';
import { saleReceiptData } from '../logic/sale-receipt';
import type { TransactionRecord } from '../logic/sale-record';
import { readScanFormat, scannedItemMessage } from '../logic/scan-rules';
import { defaultSplits, rebalanceSplits } from '../logic/splits';
import { applySaleStock, completeSale, type TerminalState } from '../data/complete-sale';
import { emailReceipt, kickCashDrawer, prefetchSaleReceipt, printA4Receipt, printThermalReceipt } from '../data/receipt-delivery';
import { tillSaleStock } from '../data/sale-stock';
import { applyBalancePayment, recordTillOrderRequest, tillOrderRequest } from '../data/till-orders';
import { createPromoCode, findItemOnline, linkReceiptPromo, noteLocalPromoUse } from '../data/till-store';
import { resolveTillScan } from '../data/till-scan';
import { BasketView } from './BasketView';
import { CatalogueView, type CatalogueMode } from './CatalogueView';
import { CheckoutDialog, type CheckoutState } from './CheckoutDialog';
import { LineEditor } from './LineEditor';
import { Modal } from './Modal';
import { PriceKeypad, type KeypadRequest } from './PriceKeypad';
import { ReceiptChoice } from './ReceiptChoice';
import { TerminalOverlay } from './TerminalOverlay';
import { TradeInDialog } from './TradeInDialog';
import './refund-modes';
import { tillModePanel, type TillMode } from './till-modes';
import { useTillRepairs } from '../../repairs/views/use-till-repairs';
import { useTillData } from './use-till-data';
import { useTillState } from './use-till-state';
import './pos.css';

const SORT_MODE_KEY = 'tillora-pos-sort-mode';
const COMPACT_TILES_KEY = 'tillora-pos-compact-tiles';
/** A failed sale's message stays this long. */
const FAILURE_MESSAGE_MS = 6_000;
/** The receipt image is prepared this long after the sale, off the sale's path. */
const RECEIPT_PREFETCH_DELAY_MS = 300;

type Row = Record<string, unknown>;

interface ReceiptView {
  records: TransactionRecord[];
  data: ReceiptData;
  /** The voucher for the next visit, once the follow-ups have chosen or made it. */
  voucher: PromoCode | null;
  /** The drawer rule says this sale opens it. */
  drawerDue: boolean;
}

interface TerminalView {
  state: TerminalState;
  gatewayId: string;
}

export function PosPage() {
  const { activeShop, isOwner, isAdmin } = useSession();
  const shopId = activeShop?.id ?? null;
  const { settings, vatRate } = useSettings();
  const shopSettings = useMemo(() => settings ?? {}, [settings]);
  const staff = useCurrentStaff();
  const appLock = useAppLock();
  const screenLock = useScreenLock();
  const currency = typeof shopSettings.currency_code === 'string' && shopSettings.currency_code ? shopSettings.currency_code : 'GBP';
  const money = useCallback((n: number) => formatMoneyIn(n, currency), [currency]);

  const [sortMode, setSortMode] = useState<SortMode>(() => readSortMode(readKey(SORT_MODE_KEY)));
  const [catalogueMode, setCatalogueMode] = useState<CatalogueMode>('categories');
  const compact = readKey(COMPACT_TILES_KEY) !== '0';
  const data = useTillData(shopId, sortMode === 'popular');
  const { state: till, update, reset } = useTillState(shopId);

  const [message, setMessage] = useState<{ text: string; error?: boolean } | null>(null);
  const [keypad, setKeypad] = useState<KeypadRequest | null>(null);
  const [chooser, setChooser] = useState<{ button: TillButton; items: TillStockItem[] } | null>(null);
  const [tradeIn, setTradeIn] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [checkout, setCheckout] = useState<CheckoutState | null>(null);
  const [terminal, setTerminal] = useState<TerminalView | null>(null);
  const [receipt, setReceipt] = useState<ReceiptView | null>(null);
  /** The sale whose printed receipt opened the drawer: the drawer opens once per sale. */
  const drawerOpenedBy = useRef<string | null>(null);
  const [notFound, setNotFound] = useState<string | null>(null);
  const [pickSales, setPickSales] = useState<Row[] | null>(null);
  const [pickRepairs, setPickRepairs] = useState<Row[] | null>(null);
  const [mode, setMode] = useState<TillMode>('sale');
  const [modeSale, setModeSale] = useState<Row | null>(null);
  const autoRuleDone = useRef(false);

  const say = useCallback((text: string, error = false) => setMessage({ text, error }), []);
  const repairs = useTillRepairs({ shopId, settings: shopSettings, staff, lines: till.lines, linkedRepairId: till.linkedRepairId, update, say, idle: !receipt && !checkout });
  const repairLineRemoved = repairs.lineRemoved;
  useEffect(() => {
    if (!message?.error) return;
    const timer = setTimeout(() => setMessage((current) => (current === message ? null : current)), FAILURE_MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [message]);

  const orderDiscount = useMemo(() => ({ type: till.orderDiscountType, value: till.orderDiscountValue }), [till.orderDiscountType, till.orderDiscountValue]);
  const totals = useMemo(() => basketTotals(till.lines, orderDiscount.type, orderDiscount.value, till.promo, vatRate), [orderDiscount, till.lines, till.promo, vatRate]);
  const breakdown = useMemo(() => lineBreakdown(till.lines, totals.saleDiscountRatio, vatRate), [till.lines, totals.saleDiscountRatio, vatRate]);
  const order = useMemo(() => (checkout ? customerOrder(breakdown, checkout.payNow, checkout.customer) : customerOrder(breakdown, '')), [breakdown, checkout]);
  const due = amountDueNow(totals.total, order);
  const methods = useMemo(() => enabledPaymentMethods(shopSettings.pos_enabled_payment_methods), [shopSettings.pos_enabled_payment_methods]);
  const itemCategories = useMemo(() => new Map([...data.itemById].map(([id, item]) => [id, item.category ?? null])), [data.itemById]);

  // ------------------------------------------------------------ adding

  const soldFrom = useCallback((button: TillButton): SoldFromButton => ({ id: button.id, name: button.name, folderPath: data.tree.folderPath(button) }), [data.tree]);
  const categories = useMemo(() => (Array.isArray(shopSettings.inventory_categories) ? (shopSettings.inventory_categories as string[]) : []), [shopSettings.inventory_categories]);

  // The message of the last change to the basket, shown once React has applied that change:
  // an updater may run well after the call that queued it (a scan outside a click, say).
  const basketMessage = useRef('');
  const addLines = useCallback(
    (make: (lines: BasketLine[]) => { lines: BasketLine[]; message: string }) => {
      update((current) => {
        const result = make(current.lines);
        basketMessage.current = result.message;
        return { lines: result.lines };
      });
    },
    [update],
  );
  useEffect(() => {
    const text = basketMessage.current;
    basketMessage.current = '';
    if (text) say(text);
  }, [say, till]);

  const keypadForItem = useCallback(
    (item: TillStockItem, button?: TillButton) => {
      setKeypad({
        title: button?.name || item.item_name,
        subtitle: item.is_variable_price ? 'Enter the price for this sale' : undefined,
        defaultPrice: item.is_variable_price ? 0 : Number(item.retail_price) || 0,
        defaultTaxIncluded: item.tax_included !== false,
        onConfirm: (price, taxIncluded, qty, productName) => {
          setKeypad(null);
          addLines((lines) => addStockItem(lines, item, { price, qty, taxIncluded, productName, button: button ? soldFrom(button) : null, categories, now: Date.now() }));
        },
      });
    },
    [addLines, categories, soldFrom],
  );

  const onButton = useCallback(
    (button: TillButton) => {
      if (isFolder(button)) return;
      const items = button.type === 'folder' ? [] : (data.catalogue.itemsByButton.get(button.id) ?? []);
      if (items.length === 1) return keypadForItem(items[0]!, button);
      if (items.length > 1) return setChooser({ button, items });
      if (looksLikeTradeIn(button)) return setTradeIn(button.name);
      setKeypad({
        title: button.name,
        defaultPrice: Number(button.price) || 0,
        defaultTaxIncluded: button.tax_included !== false,
        onConfirm: (price, taxIncluded, qty, productName) => {
          setKeypad(null);
          addLines((lines) => addService(lines, { ...button, folderPath: data.tree.folderPath(button) }, { price, qty, taxIncluded, productName, categories, now: Date.now() }));
        },
      });
    },
    [addLines, categories, data.catalogue.itemsByButton, data.tree, keypadForItem],
  );

  // ------------------------------------------------------------ promo codes

  const applyPromo = useCallback(
    (text: string): string | null => {
      const result = validatePromo(text, data.promoCodes, till.lines, orderDiscount, { now: new Date(), currency, vatRate, itemCategories });
      if ('error' in result) {
        say(result.error, true);
        return result.error;
      }
      update({ promo: result.promo });
      say(`Promo applied: ${result.promo.code}`);
      return null;
    },
    [currency, data.promoCodes, itemCategories, orderDiscount, say, till.lines, update, vatRate],
  );

  const makeVoucher = useCallback(
    async (fields: ReturnType<typeof promoFromPreset> | { error: string }): Promise<string | null> => {
      if ('error' in fields) return fields.error;
      const created = await createPromoCode(shopId, fields).catch(() => null);
      if (!created) return 'Failed to create promo code.';
      setCheckout((current) => (current ? { ...current, voucher: created } : current));
      say(`Promo ${created.code} ready — will print on receipt when you complete the sale`);
      return null;
    },
    [say, shopId],
  );

  // ------------------------------------------------------------ scanning

  const canAddFromScan = isOwner || isAdmin || canAccess('pos:add_inventory_from_scan', staff?.role, shopSettings.role_access_config as Record<string, unknown> | null);

  const addOrderBalance = useCallback(
    (sale: Row) => {
      const ledger = readOrderLedger(sale);
      if (!ledger || ledger.status !== 'open' || ledger.balance_due <= 0.009) return false;
      const receiptNumber = String(sale.receipt_number ?? '');
      const line = orderBalanceLine({ id: String(sale.id), receipt_number: receiptNumber }, ledger.balance_due, ledger.lines.map((l) => l.name));
      update((current) => (current.lines.some((l) => l.id === line.id) ? {} : { lines: [...current.lines, line] }));
      say(`Balance ${money(ledger.balance_due)} for ${receiptNumber} added. Take payment to clear it.`);
      return true;
    },
    [money, say, update],
  );

  const openSale = useCallback(
    (sale: Row) => {
      if (addOrderBalance(sale)) return;
      const receiptNumber = String(sale.receipt_number ?? '');
      if (sale.repair_id) {
        void repairs.openRepair(String(sale.repair_id));
        return;
      }
      setModeSale(sale);
      setMode('refund');
      say(`Receipt ${receiptNumber} — tap Refund or Exchange`);
    },
    [addOrderBalance, repairs, say],
  );

  const handleScan = useCallback(
    async (raw: string) => {
      if (!shopId) return;
      if (!staff) {
        say('Please select a salesperson first.', true);
        return;
      }
      const action = await resolveTillScan(raw, shopId, {
        db: localDb(),
        client: getSupabase(),
        isOnline,
        items: data.catalogue.items,
        promoCodes: data.promoCodes,
        format: readScanFormat(shopSettings.product_scan_format),
        findItemOnline: (code) => findItemOnline(shopId, code),
      });
      switch (action.kind) {
        case 'ignore':
          return;
        case 'item': {
          if (action.fromServer) void data.reloadCatalogue();
          if (action.item.is_variable_price) return keypadForItem(action.item);
          let text = '';
          update((current) => {
            const result = addStockItem(current.lines, action.item, { qty: 1, categories, now: Date.now() });
            text = scannedItemMessage(action.item, result.line.name);
            return { lines: result.lines };
          });
          queueMicrotask(() => say(text));
          return;
        }
        case 'promo':
          applyPromo(action.code);
          return;
        case 'repair':
          void repairs.openRepair(action.repair as never);
          return;
        case 'sale':
          openSale(action.sale);
          return;
        case 'pick-sale':
          setPickSales(action.sales);
          return;
        case 'pick-repair':
          setPickRepairs(action.repairs);
          return;
        case 'not-found':
          if (canAddFromScan) setNotFound(action.code);
          else say(`Barcode not found: ${action.code}`, true);
          return;
      }
    },
    [applyPromo, canAddFromScan, categories, data, keypadForItem, openSale, repairs, say, shopId, shopSettings.product_scan_format, staff, update],
  );

  const scanRef = useRef(handleScan);
  useEffect(() => {
    scanRef.current = handleScan;
  }, [handleScan]);
  const dialogOpen = Boolean(keypad || chooser || tradeIn !== null || editing || checkout || terminal || receipt || notFound || pickSales || pickRepairs || repairs.open);
  const blocked = useRef(false);
  useEffect(() => {
    blocked.current = appLock.inputBlocked || screenLock.locked || dialogOpen;
  }, [appLock.inputBlocked, dialogOpen, screenLock.locked]);
  const scanning = Boolean(staff && shopId) && shopSettings.barcode_scanner_enabled !== false;
  useEffect(() => {
    if (!scanning) return;
    return attachScannerListener(window, {
      onScan: (code) => void scanRef.current(code),
      minLength: 4,
      ignoreScan: (text) => isNonCodeText(text) && !/^https?:\/\/.*[?&](code|promo|coupon)=/i.test(text),
      isBlocked: () => blocked.current || isStaffPinRequired(),
    });
  }, [scanning]);

  // ------------------------------------------------------------ checkout

  const openCheckout = useCallback(async () => {
    if (!staff) return say('Please select a salesperson first.', true);
    if (till.lines.length === 0) return say('Basket is empty.', true);
    const method = defaultPaymentMethod(shopSettings.default_pos_payment_method, methods);
    setCheckout({ method, gatewayId: data.gateways.length === 1 ? data.gateways[0]!.id : null, payNow: '', customer: {}, voucher: null, error: null, busy: false });
    update((current) => ({ splits: current.splits.length ? rebalanceSplits(current.splits, Math.max(0, due)) : defaultSplits(Math.max(0, due)) }));
    autoRuleDone.current = false;
    // Automatic rules: the first rule the basket triggers makes its code once per checkout.
    if (till.promo) return;
    const rule = matchAutoRule(autoRules(shopSettings.promo_auto_rules), till.lines, itemCategories);
    if (!rule || autoRuleDone.current) return;
    autoRuleDone.current = true;
    const created = await createPromoCode(shopId, promoFromRule(rule, generatePromoCode(), new Date(), shopSettings.receipt_promo_default_position)).catch(() => null);
    if (!created) return;
    if (rule.effect === 'basket_discount') {
      update({ promo: created });
      say(`Promo applied: ${created.code}`);
    } else {
      setCheckout((current) => (current ? { ...current, voucher: created } : current));
    }
  }, [data.gateways, due, itemCategories, methods, say, shopId, shopSettings, staff, till.lines, till.promo, update]);

  // The split follows the amount due.
  useEffect(() => {
    if (checkout?.method !== 'mixed') return;
    update((current) => ({ splits: rebalanceSplits(current.splits.length ? current.splits : defaultSplits(0), Math.max(0, due)) }));
  }, [checkout?.method, due, update]);

  const runFollowUps = useCallback(
    async (records: TransactionRecord[], lines: BasketLine[], appliedPromo: PromoCode | null, voucher: PromoCode | null, saleOrder: typeof order, receiptData: ReceiptData) => {
      if (!shopId || !staff) return;
      const first = records[0]!;
      void repairs.afterSale(records.flatMap((record) => record.items));
      const started = Date.now();
      // The voucher for the next visit first (made at checkout, the applied code, or one from a
      // template), so the receipt image prepared ahead of "Print thermal" already shows it.
      let chosen: PromoCode | null = null;
      try {
        const source = receiptVoucherSource(voucher, appliedPromo, data.promoCodes);
        if (source?.kind === 'template') chosen = await createPromoCode(shopId, promoFromTemplate(source.template, generatePromoCode(), new Date()));
        else if (source) chosen = source.promo;
        if (chosen) {
          for (const record of records) await linkReceiptPromo(record.id, chosen.id);
          const promo = chosen;
          setReceipt((current) => (current && current.records[0]?.id === first.id ? { ...current, voucher: promo } : current));
        }
      } catch (error) {
        console.warn('[POS] Receipt voucher failed:', error);
      }
      const delay = Math.max(0, RECEIPT_PREFETCH_DELAY_MS - (Date.now() - started));
      setTimeout(() => void prefetchSaleReceipt(receiptData, first.receipt_number, shopSettings, chosen), delay);
      await applySaleStock(shopId, lines, staff, tillSaleStock, data.itemById, (...args) => console.warn(...args));
      if (appliedPromo) await noteLocalPromoUse(appliedPromo.id).catch(() => undefined);
      try {
        if (saleOrder) recordTillOrderRequest(shopId, tillOrderRequest(first, saleOrder, currency, newId()));
        for (const line of lines.filter((l) => l.balance_of_transaction_id)) {
          const paid = first.items.filter((i) => i.balance_of_transaction_id === line.balance_of_transaction_id).reduce((sum, i) => sum + i.line_total, 0);
          const ledger = await applyBalancePayment(line.balance_of_transaction_id!, paid);
          if (ledger?.status === 'settled' && !ledger.collected_at) say(`Order ${line.balance_of_receipt ?? ''} is paid in full — mark it collected when the customer takes it.`);
        }
      } catch (error) {
        console.warn('[POS] Post-sale stock/order work failed:', error);
      }
    },
    [currency, data.itemById, data.promoCodes, repairs, say, shopId, shopSettings, staff],
  );

  const confirmSale = useCallback(async () => {
    if (!checkout || checkout.busy || !shopId) return;
    const error = checkoutError({
      staff,
      lines: till.lines,
      method: checkout.method,
      due,
      splits: till.splits,
      cashTyped: till.cashTyped,
      hasGateways: data.gateways.length > 0,
      gatewayId: checkout.gatewayId,
      currency,
    });
    if (error || !staff) {
      setCheckout({ ...checkout, error: error ?? 'Please select a salesperson first.' });
      return;
    }
    setCheckout({ ...checkout, busy: true, error: null });
    beginPosSale();
    beginBusy();
    const lines = till.lines;
    const appliedPromo = till.promo;
    const saleOrder = order;
    const usesCard = checkout.method === 'card' || (checkout.method === 'mixed' && till.splits.some((s) => s.method === 'card' && s.amount > 0));
    const gatewayId = usesCard ? checkout.gatewayId : null;
    // The receipt names the repair the sale pays for; read beside the sale, not after it.
    const linkedTicket = till.linkedRepairId
      ? localDb()
          .repairs.get(till.linkedRepairId)
          .then((repair) => (typeof repair?.ticket_number === 'string' && repair.ticket_number ? repair.ticket_number : undefined))
          .catch(() => undefined)
      : Promise.resolve(undefined);
    try {
      const result = await completeSale(
        {
          lines,
          orderDiscount,
          promo: appliedPromo ? { ...appliedPromo, id: appliedPromo.id, code: appliedPromo.code } : null,
          context: {
            shopId,
            staff: { id: staff.id, name: staff.name },
            vatRate,
            currency,
            method: checkout.method,
            cashTyped: till.cashTyped,
            splits: till.splits,
            linkedRepairId: till.linkedRepairId,
            order: saleOrder,
          },
          terminal: gatewayId ? { gatewayId, initiatePayment: (request) => data.manager.initiatePayment(gatewayId, request) } : null,
          currency,
          onTerminal: (state) => gatewayId && setTerminal({ state, gatewayId }),
        },
        { engine: getSyncEngine(), now: () => new Date(), newId, beginPosSale, endPosSale, log: (...args) => console.warn(...args) },
      );
      if (result.status === 'card-cancelled') {
        setCheckout((current) => (current ? { ...current, busy: false } : current));
        setTimeout(() => setTerminal(null), 3_000);
        return;
      }
      if (result.status === 'card-failed') {
        setCheckout((current) => (current ? { ...current, busy: false, error: result.message } : current));
        return;
      }
      if (result.status === 'not-saved') {
        setTerminal(null);
        setCheckout((current) => (current ? { ...current, busy: false, error: result.message } : current));
        say(result.message, true);
        return;
      }
      if (terminal || gatewayId) setTimeout(() => setTerminal(null), 1_500);
      const first = result.records[0]!;
      const linkedRepairTicket = await linkedTicket;
      const data0 = saleReceiptData(first, shopSettings, {
        ...(result.cashReceived !== null ? { cashReceived: result.cashReceived, changeDue: result.changeDue } : {}),
        ...(linkedRepairTicket ? { linkedRepairTicket } : {}),
      });
      const cashPart = checkout.method === 'mixed' ? till.splits.filter((s) => s.method === 'cash').reduce((sum, s) => sum + s.amount, 0) : 0;
      const drawerDue = result.due > 0 && shouldOpenDrawer(checkout.method, shopSettings.open_drawer_on_payment_methods, cashPart);
      drawerOpenedBy.current = null;
      setReceipt({ records: result.records, data: data0, voucher: null, drawerDue });
      setCheckout(null);
      say(result.message);
      void runFollowUps(result.records, lines, appliedPromo, checkout.voucher, saleOrder, data0);
    } catch (failure) {
      console.warn('[POS] Sale completion failed:', failure);
      setCheckout((current) => (current ? { ...current, busy: false } : current));
      say(failure instanceof Error && failure.message ? failure.message : 'Sale failed. Please try again.', true);
    } finally {
      endBusy();
      endPosSale();
    }
  }, [checkout, currency, data.gateways.length, data.manager, due, order, orderDiscount, runFollowUps, say, shopId, shopSettings, staff, terminal, till, vatRate]);

  const finishSale = useCallback(
    (text: string | null) => {
      const done = receipt;
      setReceipt(null);
      // One kick per sale: a printed receipt that carried the pulse has opened it already.
      if (done && done.drawerDue && drawerOpenedBy.current !== done.records[0]?.id) void kickCashDrawer();
      drawerOpenedBy.current = null;
      reset();
      if (text) say(text);
      const seconds = Number(shopSettings.screen_lock_after_sale_seconds ?? 10);
      if (seconds > 0) screenLock.scheduleLock(seconds * 1000);
    },
    [receipt, reset, say, screenLock, shopSettings.screen_lock_after_sale_seconds],
  );

  // ------------------------------------------------------------ render

  const editingLine = editing ? till.lines.find((line) => line.id === editing) : undefined;
  const lineEdits = useMemo(
    () => ({
      amount: (id: string, v: number) => update((c) => ({ lines: setLineAmount(c.lines, id, v) })),
      variableAmount: (id: string, v: number) => update((c) => ({ lines: setVariableAmount(c.lines, id, v) })),
      discount: (id: string, t: 'fixed' | 'percent' | null, v: number) => update((c) => ({ lines: setLineDiscount(c.lines, id, t, v) })),
      unitDiscount: (id: string, v: number) => update((c) => ({ lines: setUnitDiscount(c.lines, id, v) })),
      reset: (id: string) => update((c) => ({ lines: resetLine(c.lines, id) })),
      rename: (id: string, text: string) => update((c) => ({ lines: renameLine(c.lines, id, text) })),
      note: (id: string, text: string) => update((c) => ({ lines: setLineNote(c.lines, id, text) })),
      toggleOrder: (id: string) => update((c) => ({ lines: toggleOrder(c.lines, id) })),
      remove: (id: string) => {
        repairLineRemoved(id);
        update((c) => ({ lines: removeLine(c.lines, id) }));
      },
    }),
    [repairLineRemoved, update],
  );
  const ModePanel = tillModePanel(mode);

  if (!shopId) return <section className="page">Choose a shop to use the till.</section>;
  return (
    <section className="page pos-page" data-testid="pos-page">
      <div className="pos-mode-bar" data-testid="pos-mode-bar">
        {mode !== 'sale' ? <strong>{mode === 'refund' ? 'Refund' : 'Exchange'}</strong> : null}
        {(['refund', 'exchange'] as const)
          .filter((m) => m !== mode)
          .map((m) => (
            <button key={m} type="button" onClick={() => (setMode(m), setModeSale(null), setMessage(null))} data-testid={`mode-${m}`}>
              {m === 'refund' ? 'Refund' : 'Exchange'}
            </button>
          ))}
        {mode !== 'sale' ? (
          <button type="button" onClick={() => (setMode('sale'), setModeSale(null))}>
            Back to sale
          </button>
        ) : null}
      </div>
      {message ? (
        <p className={`pos-message${message.error ? ' error' : ''}`} role="status" data-testid="pos-message">
          {message.text}
        </p>
      ) : null}
      {mode !== 'sale' && ModePanel ? (
        createElement(ModePanel, {
          key: mode,
          mode,
          sale: modeSale,
          onDone: (text?: string) => {
            setMode('sale');
            setModeSale(null);
            if (text) say(text);
          },
        })
      ) : (
        <div className="pos-layout">
          <CatalogueView
            data={data}
            currency={currency}
            mode={catalogueMode}
            onMode={setCatalogueMode}
            sortMode={sortMode}
            onSortMode={(next) => {
              setSortMode(next);
              writeKey(SORT_MODE_KEY, next);
            }}
            compact={compact}
            onButton={onButton}
            onItem={(item) => keypadForItem(item)}
          />
          <BasketView
            lines={till.lines}
            totals={totals}
            vatRate={vatRate}
            currency={currency}
            promoCode={till.promo?.code ?? null}
            staffName={staff?.name ?? null}
            onQty={(id, delta) => update((c) => ({ lines: changeQty(c.lines, id, delta) }))}
            onEdit={setEditing}
            onClear={() => {
              reset();
              say('Basket cleared.');
            }}
            onTradeIn={() => setTradeIn('')}
            onCheckout={() => void openCheckout()}
            onManualCode={(code) => void handleScan(code)}
          />
        </div>
      )}

      {repairs.element}
      {keypad ? <PriceKeypad request={keypad} currency={currency} onClose={() => setKeypad(null)} /> : null}
      {chooser ? (
        <Modal title={chooser.button.name} onClose={() => setChooser(null)} testId="item-chooser">
          <p className="hint">Which product?</p>
          <div className="pos-choice-list">
            {chooser.items.map((item) => (
              <button
                key={item.id}
                type="button"
                onClick={() => {
                  setChooser(null);
                  keypadForItem(item, chooser.button);
                }}
              >
                {item.item_name} <span className="hint">{money(Number(item.retail_price) || 0)}</span>
              </button>
            ))}
          </div>
        </Modal>
      ) : null}
      {tradeIn !== null ? (
        <TradeInDialog
          defaultName={tradeIn}
          currency={currency}
          onClose={() => setTradeIn(null)}
          onAdd={(line, text, thenCheckout) => {
            setTradeIn(null);
            update((current) => ({ lines: [...current.lines, line] }));
            say(text);
            if (thenCheckout) {
              if (!staff) say('Select a salesperson, then tap Checkout to pay the customer.', true);
              else setTimeout(() => void openCheckout(), 0);
            }
          }}
        />
      ) : null}
      {editingLine ? <LineEditor line={editingLine} currency={currency} edits={lineEdits} onClose={() => setEditing(null)} /> : null}
      {checkout ? (
        <CheckoutDialog
          state={checkout}
          onState={(change) => setCheckout((current) => (current ? { ...current, ...change } : current))}
          totals={totals}
          due={due}
          order={order}
          hasOrderedLines={till.lines.some((line) => line.to_order)}
          methods={methods}
          gateways={data.gateways}
          currency={currency}
          cashTyped={till.cashTyped}
          onCashTyped={(text) => {
            update({ cashTyped: text });
            setCheckout((current) => (current?.error ? { ...current, error: null } : current));
          }}
          splits={till.splits}
          onSplits={(splits) => update({ splits })}
          orderDiscount={orderDiscount}
          onOrderDiscount={(type: OrderDiscountType, value: number) => update({ orderDiscountType: type, orderDiscountValue: value })}
          promo={till.promo}
          onApplyPromo={applyPromo}
          onRemovePromo={() => {
            update({ promo: null });
            autoRuleDone.current = true;
          }}
          presetsSetting={shopSettings.promo_checkout_presets}
          onCreateVoucher={(form: VoucherForm) => makeVoucher(promoFromForm(form, generatePromoCode(), new Date(), shopSettings.receipt_promo_default_message))}
          onPreset={(preset: PromoPreset) => makeVoucher(promoFromPreset(preset, generatePromoCode(), new Date(), currency))}
          onConfirm={() => void confirmSale()}
          onClose={() => setCheckout(null)}
        />
      ) : null}
      {terminal ? (
        <TerminalOverlay
          state={terminal.state}
          onCancel={async () => {
            if (terminal.state.phase !== 'waiting') return;
            await data.manager.cancelTransaction(terminal.gatewayId, terminal.state.reference);
            say('Payment cancelled on terminal.');
          }}
          onRetry={() => {
            setTerminal(null);
            void confirmSale();
          }}
          onSwitchToCash={() => {
            setTerminal(null);
            setCheckout((current) => (current ? { ...current, method: 'cash', error: null } : current));
          }}
          onClose={() => setTerminal(null)}
        />
      ) : null}
      {receipt ? (
        <ReceiptChoice
          title="Sale complete"
          receiptNumber={receipt.records[0]!.receipt_number}
          printThermal={async () => {
            const outcome = await printThermalReceipt(receipt.data, receipt.records[0]!.receipt_number, {
              settings: shopSettings,
              voucher: receipt.voucher,
              openDrawer: receipt.drawerDue && drawerOpenedBy.current !== receipt.records[0]!.id,
            });
            if (outcome.drawerOpened) drawerOpenedBy.current = receipt.records[0]!.id;
            return outcome;
          }}
          printA4={() => printA4Receipt(receipt.data, receipt.records[0]!.receipt_number)}
          email={(address) => emailReceipt(receipt.data, address, shopSettings, { shopId, receiptNumber: receipt.records[0]!.receipt_number, recordIds: receipt.records.map((r) => r.id) })}
          onDone={finishSale}
        />
      ) : null}
      {notFound ? (
        <Modal title="Barcode not in inventory" onClose={() => setNotFound(null)} testId="barcode-not-found">
          <p>No product matches {notFound}</p>
          <div className="pos-modal-actions">
            <button
              type="button"
              onClick={() => {
                say(`Barcode not found: ${notFound}`, true);
                setNotFound(null);
              }}
            >
              Not now
            </button>
            <button type="button" className="primary" disabled title="The product editor opens from here once it is part of the till.">
              Add to inventory
            </button>
          </div>
        </Modal>
      ) : null}
      {pickSales ? (
        <Modal title="Which sale?" onClose={() => setPickSales(null)} testId="pick-sale">
          <p className="hint">More than one sale has this receipt number.</p>
          <div className="pos-choice-list">
            {pickSales.map((sale) => {
              const choice = saleChoice(sale as never, currency);
              return (
                <button
                  key={choice.id}
                  type="button"
                  onClick={() => {
                    setPickSales(null);
                    openSale(sale);
                  }}
                >
                  <strong>{choice.receipt}</strong> · {choice.when} · {choice.total}
                  <span className="hint"> {choice.items}</span>
                </button>
              );
            })}
          </div>
        </Modal>
      ) : null}
      {pickRepairs ? (
        <Modal title="Which repair?" onClose={() => setPickRepairs(null)} testId="pick-repair">
          <p className="hint">More than one repair has this ticket number.</p>
          <div className="pos-choice-list">
            {pickRepairs.map((repair) => (
              <button
                key={String(repair.id)}
                type="button"
                onClick={() => {
                  setPickRepairs(null);
                  void repairs.openRepair(repair as never);
                }}
              >
                <strong>{String(repair.ticket_number ?? '')}</strong> · {[repair.customer_first_name, repair.customer_last_name].filter(Boolean).join(' ') || 'No customer'}
                <span className="hint"> {[repair.device_make, repair.device_model].filter(Boolean).join(' ')}</span>
              </button>
            ))}
          </div>
        </Modal>
      ) : null}
    </section>
  );
}

