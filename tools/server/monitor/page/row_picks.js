// Clicks on a view's rows: on the identifier's cell to filter by it,
// elsewhere to open the row in the detail pane. `rowOf` tells which row of
// the view a table row shows (none once it is gone).
export function watchRowClicks(tbody, rowOf, { identifier, row }) {
  tbody.addEventListener('click', (event) => {
    const tr = event.target.closest('tr');
    const picked = tr && rowOf(tr);
    if (!picked) return;
    if (event.target.closest('td.id')) identifier(picked);
    else row(picked);
  });
}
