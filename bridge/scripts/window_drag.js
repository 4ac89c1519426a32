// Elements marked with data-shell-drag-region move the window when dragged and
// toggle its maximised state on a double click.
let doubleClickAt = null;

function inDragRegion(target) {
  if (!(target instanceof Element)) return false;
  const value = target.getAttribute('data-shell-drag-region');
  return value !== null && value !== 'false';
}

document.addEventListener('mousedown', (e) => {
  if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2) || !inDragRegion(e.target)) return;
  if (e.detail === 2) {
    doubleClickAt = [e.clientX, e.clientY];
    return;
  }
  e.preventDefault();
  e.stopImmediatePropagation();
  window.__SHELL_INTERNALS__.invoke('plugin:window|start_dragging');
});

document.addEventListener('mouseup', (e) => {
  if (e.button !== 0 || e.detail !== 2 || !inDragRegion(e.target) || !doubleClickAt) return;
  if (doubleClickAt[0] === e.clientX && doubleClickAt[1] === e.clientY) {
    window.__SHELL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');
  }
});
