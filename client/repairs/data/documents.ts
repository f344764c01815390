/**
 * Where the intake hands a saved repair to its printed documents: the repair
 * ticket and the device label. The document and label printers plug in here;
 * until a till has them, both answer why nothing was printed, and the intake
 * prompts can be skipped.
 */
import type { Repair } from '../logic/repair-record';

export type DocumentResult = { ok: true } | { ok: false; error: string };

type Printer = (repair: Repair) => Promise<DocumentResult>;

const printers: { ticket: Printer | null; label: Printer | null } = { ticket: null, label: null };

/** Lets the repair documents and label printing install their printers. */
export function installRepairPrinter(kind: 'ticket' | 'label', printer: Printer): void {
  printers[kind] = printer;
}

export async function printRepairTicket(repair: Repair): Promise<DocumentResult> {
  return printers.ticket ? printers.ticket(repair) : { ok: false, error: 'Repair tickets cannot be printed from this till yet.' };
}

export async function printRepairLabel(repair: Repair): Promise<DocumentResult> {
  return printers.label ? printers.label(repair) : { ok: false, error: 'Device labels cannot be printed from this till yet.' };
}
