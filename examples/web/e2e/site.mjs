// Drives the auction web site in headless Chromium like a visitor: find an
// item through the categories, have bids refused and placed, accept one,
// settle, and read the winner.
//
//   node site.mjs BASE-URL CHROMIUM [SCREENSHOT]
import { chromium } from 'playwright-core';

const [base, executablePath, screenshot] = process.argv.slice(2);

function check(what, actual, expected) {
  const ok = expected instanceof RegExp ? expected.test(actual) : actual === expected;
  if (!ok) throw new Error(`${what}: expected ${expected}, got ${JSON.stringify(actual)}`);
  console.log(`ok - ${what}`);
}

// Submits a form of the item page and waits for the page it answers with.
async function submit(page, form, fields) {
  for (const [name, value] of Object.entries(fields)) {
    await page.fill(`${form} input[name=${name}]`, String(value));
  }
  await Promise.all([page.waitForNavigation(), page.click(`${form} button`)]);
  return (await page.textContent('#message')).trim();
}

const browser = await chromium.launch({
  executablePath,
  headless: true,
  // The machine has no network beyond localhost: nothing in the background.
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(10000);
  await page.goto(base);
  await Promise.all([page.waitForNavigation(), page.click('text=Lamps')]);
  check('the lamps are listed', await page.textContent('table'), /Brass desk lamp[\s\S]*\$47\.00/);
  await Promise.all([page.waitForNavigation(), page.click('text=Brass desk lamp')]);
  check('the item shows its price', await page.textContent('#price'), '$47.00');

  check('a bid on one\'s own item is refused',
        await submit(page, '#bid-form', { contact: 1, amount: 100 }),
        'The Contact is the same as the Bidder.');
  check('a bid below the next bid is refused',
        await submit(page, '#bid-form', { contact: 3, amount: 47.5 }),
        'The Amount Bid ($47.50) is less than the next Bid Price ($48.00)');
  const placed = await submit(page, '#bid-form', { contact: 3, amount: 60 });
  check('a bid is placed', placed, /^Bid \d+ placed/);
  const bid = placed.match(/^Bid (\d+)/)[1];

  check('only the bidder accepts a bid', await submit(page, '#accept-form', { bid, contact: 2 }),
        `Bid ${bid} is not contact 2's bid.`);
  check('the bidder accepts it', await submit(page, '#accept-form', { bid, contact: 3 }),
        `Bid ${bid} accepted.`);
  check('the price moves', await page.textContent('#price'), '$60.00');

  check('the item is settled', await submit(page, '#settle-form', {}), 'Settled.');
  check('the winner is shown', await page.textContent('#winner'), 'Winner: contact 3 at $60.00');
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
} finally {
  await browser.close();
}
