/**
 * The receipt of a till sale: the receipt of its stored record, with what
 * only a till sale has on top — money paid out for a trade-in, and the
 * deposit and balance of a customer order.
 */
import { formatMoneyIn } from '../../core/logic/format';
import type { ShopSettings } from '../../core/logic/shop-settings';
import type { ReceiptData, ReceiptLabelValue } from '../../printing/logic/receipt-data';
import { receiptDataFromTransaction, type ReceiptExtras } from '../../printing/logic/receipt-from-transaction';
import type { TransactionRecord } from './sale-record';

/** The receipt of the first record of a sale, as the till prints, e-mails or shows it. */
export function saleReceiptData(record: TransactionRecord, settings: ShopSettings, extras: ReceiptExtras = {}): ReceiptData {
  const data = receiptDataFromTransaction(record, settings, { openCashDrawer: false, ...extras });
  const currency = typeof settings.currency_code === 'string' && settings.currency_code ? settings.currency_code : 'GBP';
  const money = (n: number) => formatMoneyIn(n, currency);
  const total = Number(record.total_amount) || 0;
  const order = record.payment_details?.supplier_order;
  const withoutTotal = data.totals.filter((line) => line.label !== 'TOTAL');

  if (total < -0.004) {
    // A trade-in worth more than the basket: the shop pays the customer.
    const paid = money(Math.abs(total));
    const lines: ReceiptLabelValue[] = [{ label: 'Paid to customer', value: paid }, ...data.lines];
    return {
      ...data,
      title: 'TRADE-IN / REFUND RECEIPT',
      lines,
      totals: [...withoutTotal, { label: 'NET DUE TO CUSTOMER', value: paid }],
      refundDue: Math.abs(total),
      cashReceived: undefined,
      changeDue: undefined,
    };
  }
  if (order) {
    return {
      ...data,
      totals: [
        ...withoutTotal,
        { label: 'PAID NOW', value: money(total) },
        { label: 'Deposit paid', value: money(order.deposit_paid) },
        { label: 'Balance to pay', value: money(order.balance_due) },
      ],
    };
  }
  return data;
}
