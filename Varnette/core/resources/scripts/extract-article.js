// Reads one article page. Runs in the application world after the page has loaded; the answer
// is an object of seven texts.
(() => {
  const text = (selector) => {
    const element = document.querySelector(selector);
    return element ? (element.textContent || '').trim() : '';
  };
  document.querySelectorAll('#js_content script, #js_content style').forEach((element) => element.remove());
  document.querySelectorAll('#js_content img').forEach((img) => {
    const lazySource = img.getAttribute('data-src');
    if (lazySource) img.setAttribute('src', lazySource);
    img.setAttribute('style', 'max-width:100%;height:auto;display:block;margin:12px 0;border-radius:4px;');
  });
  const body = document.getElementById('js_content');
  const meta = (selector) => {
    const element = document.querySelector(selector);
    return (element && element.getAttribute('content')) || '';
  };
  const title = text('#activity-name') || text('h1');
  const account = text('#js_name') || text('.profile_nickname');
  const publish = text('#publish_time');
  const digest = meta('meta[property="og:description"]') || meta('meta[name="description"]');
  const cover = meta('meta[property="og:image"]');
  const html = body ? body.innerHTML : '';
  // Page scripts are off here, which makes <noscript> content live and visible; keep it out of
  // the text as a page with scripts would.
  if (body) body.querySelectorAll('noscript').forEach((element) => element.style.setProperty('display', 'none', 'important'));
  return { title, account, publish, digest, cover, html, text: body ? body.innerText : '' };
})()
