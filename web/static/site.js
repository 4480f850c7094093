// The item page: the time left counts down, and the price, next bid and bid
// count follow accepted bids by polling the item's live view.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const item = document.getElementById('item');
  if (!item) return;
  // A soft close moves the closing time: every poll sets it again.
  let closes = Date.now() + Number(item.dataset.secondsLeft) * 1000;
  let ended = false;
  const timeLeft = document.getElementById('time-left');

  function showTimeLeft() {
    const left = Math.max(0, Math.floor((closes - Date.now()) / 1000));
    if (ended) { timeLeft.textContent = 'ended'; return; }
    if (left === 0) { timeLeft.textContent = 'closed'; return; }
    const d = Math.floor(left / 86400), h = Math.floor(left % 86400 / 3600);
    const m = Math.floor(left % 3600 / 60), s = left % 60;
    timeLeft.textContent = (d ? d + 'd ' : '') + (d || h ? h + 'h ' : '') + m + 'm ' + s + 's';
  }
  if (timeLeft.textContent !== 'closed' && timeLeft.textContent !== 'ended') {
    showTimeLeft();
    setInterval(showTimeLeft, 1000);
  }

  async function refresh() {
    try {
      const response = await fetch(item.dataset.live, { headers: { Accept: 'application/json' } });
      if (!response.ok) return;
      const live = await response.json();
      document.getElementById('price').textContent = live.price;
      document.getElementById('next-bid').textContent = live.next;
      document.getElementById('bid-count').textContent = String(live.bids);
      closes = Date.now() + live.seconds_left * 1000;
      ended = live.ended;
    } catch (e) { /* the next poll tries again */ }
  }
  setInterval(refresh, Number(item.dataset.poll || 3000));
});
