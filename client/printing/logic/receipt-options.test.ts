import { describe, expect, test } from 'vitest';
import { DEFAULT_RECEIPT_EMAIL_SUBJECT } from './receipt-from-transaction';
import { emailSubjectPatch, emailSubjectProblem, receiptLayoutForm, receiptLayoutPatch, receiptQrProblem } from './receipt-options';

describe('receipt layout options', () => {
  test('switches read their defaults when unset and keep what was stored', () => {
    const form = receiptLayoutForm({ receipt_show_staff_name: false, receipt_show_shop_email: true, receipt_header_alignment: 'diagonal' });
    expect(form.switches).toMatchObject({ receipt_show_staff_name: false, receipt_show_shop_email: true, receipt_show_shop_name: true, receipt_date_time_same_line: false, receipt_barcode_image: true });
    expect(form.headerAlignment).toBe('center');
    // Saving an untouched form writes the same values back.
    expect(receiptLayoutForm(receiptLayoutPatch(form))).toEqual(form);
  });
});

describe('the receipt QR code', () => {
  test.each([
    [{ show: true, url: 'https://g.page/fix-and-go/review', message: '' }, null],
    [{ show: false, url: '', message: '' }, null],
    [{ show: true, url: '  ', message: '' }, 'Enter the web address the QR code should open.'],
    [{ show: false, url: 'javascript:alert(1)', message: '' }, 'The QR code address must be a web address starting with http:// or https://.'],
    [{ show: true, url: 'https://no-dot', message: '' }, 'The QR code address must be a web address starting with http:// or https://.'],
    [{ show: true, url: 'http://localhost:8080/review', message: '' }, null],
  ])('%j → %s', (form, problem) => {
    expect(receiptQrProblem(form)).toBe(problem);
  });
});

describe('the e-mail subject', () => {
  test('one line of sensible length; the default and an empty box are stored as none', () => {
    expect(emailSubjectProblem('Your receipt {{receipt_number}}\nBcc: x@y.z')).toBe('The subject must be one line.');
    expect(emailSubjectProblem('x'.repeat(201))).toMatch(/too long/);
    expect(emailSubjectProblem('Receipt {{receipt_number}} from {{shop_name}}')).toBeNull();
    expect(emailSubjectPatch(` ${DEFAULT_RECEIPT_EMAIL_SUBJECT} `)).toEqual({ receipt_email_subject: null });
    expect(emailSubjectPatch('  ')).toEqual({ receipt_email_subject: null });
    expect(emailSubjectPatch(' Your receipt ')).toEqual({ receipt_email_subject: 'Your receipt' });
  });
});
