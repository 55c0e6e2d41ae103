// The page's notice that it needs a web server, hidden at once when it has
// one: from a folder (file://) the browser blocks the page's module, and the
// page's security policy allows no inline script, so this small file of its
// own decides, before the page is first drawn.
if (location.protocol !== 'file:') document.getElementById('server-notice').hidden = true;
