// Drives the auction web site in headless Chromium as signed-in users: Ann
// sells an item with listing rules, Pat bids on it and Ann's page follows the
// price live; Pat and Bob bid by maximums, and Bob buys it outright; then the
// attacks: forms edited, URLs of other people's bids and items, a form posted
// from another origin; last, Ann as an operator changes categories. axe-core
// checks every page, and every page is checked for horizontal scrolling at a
// phone's width.
//
//   node site.mjs BASE-URL CHROMIUM PHOTO-FILE
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const [base, executablePath, photoFile] = process.argv.slice(2);
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core'), 'utf8');
const itemName = '<b>Bold</b> lamp & "quotes"';

function check(what, actual, expected) {
  const ok = expected instanceof RegExp ? expected.test(actual) : actual === expected;
  if (!ok) throw new Error(`${what}: expected ${expected}, got ${JSON.stringify(actual)}`);
  console.log(`ok - ${what}`);
}

const checkedPages = new Set();
// axe-core on the page, and no horizontal scroll at 375 px, once per page kind.
async function audit(page, kind) {
  if (checkedPages.has(kind)) return;
  checkedPages.add(kind);
  await page.evaluate(`${axeSource}\n;0`);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const found = result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`);
  check(`axe finds nothing on the ${kind} page`, found.join('; '), '');
  const width = page.viewportSize().width;
  await page.setViewportSize({ width: 375, height: 800 });
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  check(`the ${kind} page fits 375 px`, scroll <= 375, true);
  await page.setViewportSize({ width, height: 800 });
}

async function go(page, url, kind) {
  const response = await page.goto(new URL(url, base).href);
  if (kind) await audit(page, kind);
  return response;
}

async function clickAndWait(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function signUp(page, email) {
  await go(page, '/signup', 'sign-up');
  await page.fill('#email', email);
  await page.fill('#password', 'a long enough password');
  await page.fill('#confirm', 'a long enough password');
  await clickAndWait(page, '#sign-up-form button');
  check(`${email} is signed in`, await page.textContent('#sign-out'), `Sign out ${email}`);
}

// Posts a form with the page's own CSRF token to a path of the site, as a
// visitor who edits the URL would; gives the status and the page's message.
async function postAs(page, path, fields = {}) {
  return page.evaluate(async ([target, extra]) => {
    const body = new URLSearchParams(extra);
    body.set('csrf_token', document.querySelector('input[name=csrf_token]').value);
    const response = await fetch(target, { method: 'POST', body, redirect: 'manual' });
    const text = await response.text();
    return { status: response.status, text };
  }, [path, fields]);
}

async function setMaximum(page, amount) {
  await page.fill('#maximum', String(amount));
  await clickAndWait(page, '#maximum-form button');
}

async function bid(page, amount) {
  await page.fill('#amount', String(amount));
  await clickAndWait(page, '#bid-form button');
}

const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const ann = await (await browser.newContext()).newPage();
  const pat = await (await browser.newContext()).newPage();
  for (const page of [ann, pat]) page.setDefaultTimeout(10000);

  await go(ann, '/', 'home');
  await go(ann, '/type/5', 'category');
  await go(ann, '/signin', 'sign-in');
  await signUp(ann, 'ann@example.com');

  // Ann lists an item whose name holds markup.
  await go(ann, '/sell', 'sell');
  await ann.selectOption('#category', { label: 'Home : Lighting : Lamps' });
  await ann.fill('#name', itemName);
  await ann.fill('#description', 'Brass, <i>rewired</i>.');
  await ann.fill('#price', '20');
  await ann.fill('#soft_close', '5');
  await ann.fill('#buy_now', '10');
  await clickAndWait(ann, '#sell-form button');
  const itemPath = new URL(ann.url()).pathname;
  const itemId = Number(itemPath.split('/')[2]);
  check('the item name shows as text', await ann.textContent('h1'), itemName);
  check('a refused rule is listed without it', await ann.textContent('#message'),
        /^Your item is listed, without the listing rules/);
  check('with the reason beside the field', await ann.textContent('#buy_now-error'),
        'The Buy It Now price ($10.00) is less than the start price ($20.00).');
  check('and what was typed',
        `${await ann.inputValue('#soft_close')} ${await ann.inputValue('#buy_now')}`, '5 10');
  await audit(ann, 'item with refused listing rules');
  await ann.fill('#buy_now', '100');
  await clickAndWait(ann, '#rules-form button');
  check('the seller sets the rules', await ann.textContent('#message'), 'The listing rules are set.');
  check('the soft close is shown', await ann.textContent('#soft-close'), '5 minutes');
  check('the Buy It Now price is shown', await ann.textContent('#buy-now-price'), '$100.00');
  check('no markup from the name reaches the page', await ann.locator('h1 b').count(), 0);
  await ann.setInputFiles('#photo', photoFile);
  await clickAndWait(ann, '#photo-form button');
  check('the photo is shown', await ann.locator('img.photo').count(), 1);
  await audit(ann, 'item (seller)');
  await go(ann, '/my/items', 'my items');
  check('my items lists it with a thumbnail',
        await ann.locator('.items img[src*="/thumb"]').count() >= 1, true);

  // Pat signs up by keyboard only, then bids.
  await go(pat, '/signup');
  for (let i = 0; i < 20 && await pat.evaluate(() => document.activeElement.id) !== 'email'; i++) {
    await pat.keyboard.press('Tab');
  }
  await pat.keyboard.type("pat.o'brien@example.com");
  await pat.keyboard.press('Tab');
  await pat.keyboard.type('a long enough password');
  await pat.keyboard.press('Tab');
  await pat.keyboard.type('a long enough password');
  await Promise.all([pat.waitForNavigation(), pat.keyboard.press('Enter')]);
  check('the keyboard alone signs up', await pat.textContent('#sign-out'),
        "Sign out pat.o'brien@example.com");

  await go(ann, itemPath);
  await go(pat, itemPath, 'item (bidder)');
  await bid(pat, '19.5');
  check('a refused bid gives the reason beside the field', await pat.textContent('#amount-error'),
        'The Amount Bid ($19.50) is less than the next Bid Price ($20.00)');
  check('a refused bid keeps what was typed', await pat.inputValue('#amount'), '19.5');
  await audit(pat, 'item with a refused bid');
  await bid(pat, 'lots');
  check('an amount that is no number is refused', await pat.textContent('#amount-error'),
        'Not a valid decimal value.');

  // A contact field added to the form changes nothing: the bid is Pat's.
  await pat.evaluate(() => {
    const input = document.createElement('input');
    input.name = 'contact';
    input.value = '2';
    document.getElementById('bid-form').append(input);
  });
  await bid(pat, '25');
  check('the bid is placed', await pat.textContent('#message'), /^Bid \d+ placed/);
  await pat.reload();
  check('reloading places no second bid', await pat.locator('#placed tbody tr').count(), 1);
  await clickAndWait(pat, '#placed button:text-matches("^Accept")');
  check('the bidder accepts the bid', await pat.textContent('#price'), '$25.00');
  check('Ann sees the price move without reloading',
        await ann.waitForFunction(() => document.getElementById('price').textContent === '$25.00')
          .then(() => true), true);
  check('and the bid count', await ann.textContent('#bid-count'), '1');
  check('no winner while the auction is open', await ann.locator('#winner').count(), 0);

  // What Pat may not do, by URL.
  await go(pat, '/item/1');
  let answer = await postAs(pat, '/item/1/bids/3/accept');
  check("accepting someone else's bid is refused", answer.status, 403);
  answer = await postAs(pat, '/item/1/bids/3/cancel');
  check("cancelling someone else's bid is refused", answer.status, 403);
  answer = await postAs(pat, `/item/${itemId}/settle`);
  check("settling someone else's item is refused", answer.status, 403);
  check('with a clear page', answer.text.includes('Only the seller of this item can do that.'), true);
  answer = await postAs(pat, `/item/${itemId}/rules`, { soft_close: '0', buy_now: '21' });
  check("setting the rules of someone else's item is refused", answer.status, 403);
  answer = await postAs(pat, `/item/${itemId}/photos`);
  check("adding photos to someone else's item is refused", answer.status, 403);
  answer = await postAs(pat, '/operator/close', { contact: '1' });
  check('closing accounts is for operators', answer.status, 403);
  await go(pat, '/my/bids', 'my bids');
  check('my bids lists the accepted bid', await pat.textContent('#my-bids'), /\$25\.00[\s\S]*leading/);

  // A form on another origin posts to the site with Pat's cookies at hand.
  const evil = await pat.context().newPage();
  await evil.setContent(`<form method="post" action="${base}item/1/bid">
    <input name="amount" value="9999"></form>`);
  const [crossOrigin] = await Promise.all([evil.waitForNavigation(),
                                           evil.evaluate(() => document.forms[0].submit())]);
  check('a cross-origin form post is refused', crossOrigin.status(), 400);

  // Maximums: Pat's, then Bob's higher one in a second browser, answered at
  // once; neither sees the other's.
  const bob = await (await browser.newContext()).newPage();
  bob.setDefaultTimeout(10000);
  await signUp(bob, 'bob@example.com');
  await go(pat, itemPath);
  await setMaximum(pat, '40');
  check('a maximum above the price leads', await pat.textContent('#message'),
        'Your maximum is set: you lead.');
  check('the bidder sees their own maximum', await pat.textContent('#maximum-note'),
        /^Your maximum is \$40\.00\./);
  await go(bob, itemPath);
  await setMaximum(bob, '60');
  check('a higher maximum takes the lead', await bob.textContent('#leading'), 'You lead.');
  check('one step above the other maximum', await bob.textContent('#price'), '$41.00');
  await pat.reload();
  check('the other bidder is told they are outbid', await pat.textContent('#leading'),
        'You have been outbid.');
  check("nobody sees another's maximum", (await pat.content()).includes('$60.00'), false);
  await setMaximum(pat, '30');
  check('a lower maximum is refused beside the field', await pat.textContent('#maximum-error'),
        'The Maximum ($30.00) is less than your Maximum ($40.00)');
  check('and keeps what was typed', await pat.inputValue('#maximum'), '30');
  await audit(pat, 'item with a refused maximum');
  // A contact field added to the form changes nothing: the maximum is Pat's.
  await pat.evaluate(() => {
    for (const [name, value] of [['contact', '2'], ['ContactID', '2']]) {
      const input = document.createElement('input');
      input.name = name;
      input.value = value;
      document.getElementById('maximum-form').append(input);
    }
  });
  await setMaximum(pat, '50');
  check('a forged contact sets the signed-in bidder\'s maximum', await pat.textContent('#message'),
        /you are outbid/);
  await bob.reload();
  check('Bob still leads', await bob.textContent('#leading'), 'You lead.');
  check('at one step above the new maximum', await bob.textContent('#price'), '$51.00');
  const bidders = await pat.locator('#history tbody td:first-child').allTextContents();
  check('the history names bidders by pseudonym only',
        bidders.every((b) => /^Bidder \d+$/.test(b)) && new Set(bidders).size, 2);
  check('and no addresses', /@|example/.test(await pat.textContent('#history')), false);
  check('the automatic bids are marked', await pat.locator('#history td:text-is("by maximum")')
    .count() >= 2, true);

  // Ann settles her own item.
  await go(ann, itemPath);
  await clickAndWait(ann, '#settle-form button');
  check('the seller settles', await ann.textContent('#message'), /^Settled/);
  const carl = await (await browser.newContext()).newPage();
  await signUp(carl, 'carl@example.com');
  await go(carl, itemPath);
  await bid(carl, '60');
  check('a closed account cannot bid', await carl.textContent('#amount-error'),
        'The Contact accountis closed.');

  // Bob buys it outright: the auction ends for everybody.
  await go(bob, itemPath);
  await clickAndWait(bob, '#buy-form button');
  check('Buy It Now ends the auction', await bob.textContent('#message'),
        'You bought it: the auction has ended.');
  check('the page says it ended', await bob.textContent('#time-left'), 'ended');
  check('at the Buy It Now price', await bob.textContent('#winner'),
        'Ended: bought with Buy It Now at $100.00 (by you).');
  await audit(bob, 'item bought');
  await pat.reload();
  check('no bidding on an ended auction', await pat.locator('#bid-form, #maximum-form, #buy-form')
    .count(), 0);
  await postAs(pat, `/item/${itemId}/buy`);
  await pat.reload();
  check('a second purchase is refused', await pat.textContent('#message'),
        'Not bought: The auction has closed.');

  // Ann, an operator, adds a category, renames it and deletes it; one in use stays.
  await go(ann, '/operator', 'operator');
  await ann.selectOption('#parent', { label: 'Home' });
  await ann.fill('#name', 'Rugs');
  await clickAndWait(ann, '#category-form button');
  check('an operator adds a category', await ann.textContent('#message'), 'Category added.');
  await ann.selectOption('#rename-category', { label: 'Home : Rugs' });
  await ann.fill('#rename-name', 'Rugs & mats');
  await clickAndWait(ann, '#rename-form button');
  check('and renames it', await ann.textContent('#message'), 'Category renamed.');
  await go(ann, '/');
  check('the home page shows the new name', await ann.locator('a:text-is("Rugs & mats")').count(), 1);
  await go(ann, '/operator');
  await ann.selectOption('#delete-category', { label: 'Home : Lighting : Lamps' });
  const [refusal] = await Promise.all([ann.waitForNavigation(), ann.click('#delete-form button')]);
  check('a category with items is not deleted', refusal.status(), 409);
  check('with a page saying why', await ann.textContent('#problem'),
        'Home : Lighting : Lamps cannot be deleted: 3 items are listed in it.');
  await audit(ann, 'refusal');
  await go(ann, '/operator');
  await ann.selectOption('#delete-category', { label: 'Home : Rugs & mats' });
  await clickAndWait(ann, '#delete-form button');
  check('an unused category is deleted', await ann.textContent('#message'),
        'Category Home : Rugs & mats deleted.');
  check('and offered no more',
        await ann.locator('#delete-category option:text-is("Home : Rugs & mats")').count(), 0);
  answer = await postAs(pat, '/operator/categories/rename', { 'rename-category': '8',
                                                              'rename-name': 'Mine' });
  check('renaming categories is for operators', answer.status, 403);
  answer = await postAs(pat, '/operator/categories/delete', { 'delete-category': '8' });
  check('deleting categories is for operators', answer.status, 403);
  const forged = await ann.context().newPage();
  await forged.setContent(`<form method="post" action="${base}operator/categories/rename">
    <input name="rename-category" value="8"><input name="rename-name" value="Forged"></form>`);
  const [forgedPost] = await Promise.all([forged.waitForNavigation(),
                                          forged.evaluate(() => document.forms[0].submit())]);
  check('a rename posted from another origin is refused', forgedPost.status(), 400);
  await go(ann, '/');
  check('and changes nothing', await ann.locator('a:text-is("Furniture")').count(), 1);
} finally {
  await browser.close();
}
