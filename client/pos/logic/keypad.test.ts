import { expect, test } from 'vitest';
import { canConfirmKeypad, KEYPAD_MAX_CENTS, keypadBackspace, keypadDigit, keypadDoubleZero, keypadPrice, keypadQty, keypadStart } from './keypad';

test.each([
  ['a default price of 1.10 is 110 cents', () => keypadStart(1.1), 110],
  ['a default of 1.005 is 101 cents', () => keypadStart(1.005), 101],
  ['a negative default starts at 0', () => keypadStart(-4), 0],
  ['digits go on the right', () => [1, 2, 5].reduce(keypadDigit, 0), 125],
  ['"00" adds two zeros', () => keypadDoubleZero(12), 1200],
  ['Backspace drops the last digit', () => keypadBackspace(1234), 123],
  ['the price never passes the maximum', () => keypadDigit(KEYPAD_MAX_CENTS, 9), KEYPAD_MAX_CENTS],
  ['"00" near the maximum stops there', () => keypadDoubleZero(9_999_999), KEYPAD_MAX_CENTS],
])('%s', (_name, run, expected) => {
  expect(run()).toBe(expected);
});

test('prices, confirmation and quantity', () => {
  expect(keypadPrice(110)).toBe(1.1);
  expect([canConfirmKeypad(0, true), canConfirmKeypad(0, false), canConfirmKeypad(1, false)]).toEqual([true, false, true]);
  expect(['3', '2.7', '0', '-1', 'x'].map(keypadQty)).toEqual([3, 2, 1, 1, 1]);
});
