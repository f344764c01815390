import { describe, expect, test } from 'vitest';
import { currencySymbol, formatClock, formatDate, formatDateTime, formatMoneyIn, formatShortDateTime } from './format';

// The zone is pinned per call so the tests read the same on every machine.
const london = { timeZone: 'Europe/London' };

describe('dates', () => {
  test.each([
    // time, date, date-time, short
    ['2026-09-05T13:07:00Z', '05 Sep 2026', '05 Sep 2026, 14:07', '05/09/26 14:07'],
    ['2026-12-31T23:59:59Z', '31 Dec 2026', '31 Dec 2026, 23:59', '31/12/26 23:59'],
    ['2026-03-29T00:30:00Z', '29 Mar 2026', '29 Mar 2026, 00:30', '29/03/26 00:30'],
    ['2026-03-29T01:30:00Z', '29 Mar 2026', '29 Mar 2026, 02:30', '29/03/26 02:30'],
    ['2026-06-30T23:30:00Z', '01 Jul 2026', '01 Jul 2026, 00:30', '01/07/26 00:30'],
  ])('%s in London', (time, date, dateTime, short) => {
    expect(formatDate(time, london)).toBe(date);
    expect(formatDateTime(time, london)).toBe(dateTime);
    expect(formatShortDateTime(time, london)).toBe(short);
  });

  test('another zone moves the day', () => {
    expect(formatDate('2026-09-05T23:30:00Z', { timeZone: 'Asia/Tokyo' })).toBe('06 Sep 2026');
  });

  test.each([null, undefined, '', 'not a date'])('%j shows a dash', (value) => {
    expect(formatDate(value)).toBe('—');
    expect(formatDateTime(value)).toBe('—');
    expect(formatShortDateTime(value)).toBe('—');
  });

  test('the header clock', () => {
    expect(formatClock(new Date('2026-09-01T08:05:03Z'), london)).toEqual({ date: 'Tue 01 Sep 2026', time: '09:05:03' });
  });
});

describe('money', () => {
  test.each([
    [1234.5, 'GBP', '£1,234.50'],
    [0, undefined, '£0.00'],
    [-5, 'GBP', '-£5.00'],
    [1234.5, 'USD', 'US$1,234.50'],
    [1234.5, 'EUR', '€1,234.50'],
    [1, 'NOT-A-CODE', '£1.00'],
    [Number.NaN, 'GBP', '£0.00'],
    [0.005, 'GBP', '£0.01'],
  ])('%d %s → %s', (amount, currency, text) => {
    expect(formatMoneyIn(amount, currency)).toBe(text);
  });

  test.each([
    ['GBP', '£'],
    ['USD', '$'],
    ['EUR', '€'],
    [undefined, '£'],
    ['??', '£'],
  ])('symbol of %s', (currency, symbol) => expect(currencySymbol(currency)).toBe(symbol));
});
