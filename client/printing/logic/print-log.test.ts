import { expect, test } from 'vitest';
import { appendPrintLog, parsePrintLog, printLogLine, PRINT_LOG_LIMIT, type PrintLogEntry } from './print-log';
import { RasterCache, RASTER_CACHE_MAX, RASTER_CACHE_TTL_MS } from './raster-cache';

test('the print log keeps the newest 40 entries, stamped, oldest first', () => {
  let log: PrintLogEntry[] = [];
  for (let i = 0; i < PRINT_LOG_LIMIT + 5; i += 1) log = appendPrintLog(log, { stage: `s${i}` }, new Date(Date.UTC(2026, 11, 15, 10, 0, i)));
  expect(log).toHaveLength(40);
  expect(log[0]).toEqual({ stage: 's5', at: '2026-12-15T10:00:05.000Z' });
  expect(log.at(-1)?.stage).toBe('s44');
  expect(parsePrintLog(JSON.stringify(log))).toEqual(log);
  expect(parsePrintLog('{not json')).toEqual([]);
  expect(parsePrintLog('{"at":"x"}')).toEqual([]);
});

test.each([
  [{ at: 'T', stage: 'native_print_ok' }, '[T] native_print_ok'],
  [{ at: 'T', stage: 'native_print_fail', printer: 'Star', kind: 'usb', error: 'boom', detail: 'pngLen=12' }, '[T] native_print_fail printer=Star kind=usb ERROR=boom — pngLen=12'],
])('report line %#', (entry, line) => {
  expect(printLogLine(entry)).toBe(line);
});

test('the raster cache drops images after five minutes and keeps the newest twelve', () => {
  let now = 1_000_000;
  const cache = new RasterCache(() => now);
  cache.put('  RCP-1  ', 'png-1');
  expect(cache.get('RCP-1')).toBe('png-1');
  cache.put('', 'ignored');
  cache.put('RCP-empty', '');
  expect(cache.get('RCP-empty')).toBeNull();
  for (let i = 2; i <= RASTER_CACHE_MAX + 1; i += 1) {
    now += 1;
    cache.put(`RCP-${i}`, `png-${i}`);
  }
  // Thirteen stored: the oldest is gone.
  expect(cache.get('RCP-1')).toBeNull();
  expect(cache.get('RCP-2')).toBe('png-2');
  now += RASTER_CACHE_TTL_MS;
  expect(cache.get('RCP-13')).toBeNull();
});

test('a prepared image is handed out once, to its own job, and not after five minutes', () => {
  let now = 0;
  const cache = new RasterCache(() => now);
  cache.prepare('job-1', 'png');
  expect(cache.takePrepared('job-2')).toBeNull();
  expect(cache.takePrepared('job-1')).toBe('png');
  expect(cache.takePrepared('job-1')).toBeNull();
  cache.prepare('job-3', 'late');
  now = RASTER_CACHE_TTL_MS;
  expect(cache.takePrepared('job-3')).toBeNull();
});
