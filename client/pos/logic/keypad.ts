/**
 * The price keypad: the price is held in whole cents so that typing digits
 * never meets binary fractions (1.10 stays 110 cents).
 */
import { toPennies } from '../../core/logic/money';

/** The largest price the keypad holds, in cents (999,999.99). */
export const KEYPAD_MAX_CENTS = 99_999_999;

/** The keypad's starting cents for a default price: 0 when not positive. */
export function keypadStart(price: number | null | undefined): number {
  const value = Number(price);
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.min(KEYPAD_MAX_CENTS, toPennies(value));
}

/** A digit key: the digit goes on the right. */
export function keypadDigit(cents: number, digit: number): number {
  return Math.min(10 * cents + digit, KEYPAD_MAX_CENTS);
}

/** The "00" key. */
export function keypadDoubleZero(cents: number): number {
  return keypadDigit(keypadDigit(cents, 0), 0);
}

/** Backspace or Delete: the last digit goes. */
export function keypadBackspace(cents: number): number {
  return Math.floor(cents / 10);
}

/** The keypad's cents as a price in major units. */
export function keypadPrice(cents: number): number {
  return cents / 100;
}

/** Whether the keypad may confirm: a price of at least 0, or above 0 where zero is not allowed. */
export function canConfirmKeypad(cents: number, allowZero: boolean): boolean {
  return allowZero ? cents >= 0 : cents > 0;
}

/** The quantity field: a whole number of at least 1. */
export function keypadQty(value: string | number): number {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}
