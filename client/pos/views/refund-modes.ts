/** The till's refund and exchange modes, mounted by the page through the mode registry. */
import { ExchangePanel } from './ExchangePanel';
import { RefundPanel } from './RefundPanel';
import { registerTillModePanel } from './till-modes';

registerTillModePanel('refund', RefundPanel);
registerTillModePanel('exchange', ExchangePanel);
