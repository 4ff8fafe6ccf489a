// A table's order, chosen by clicking a column's header (its data-sort names
// the value): ascending, and a second click reverses it. An arrow in the
// header shows which column and which way.
export class SortOrder {
  constructor(thead, changed) {
    this.thead = thead;
    this.key = null;
    this.reverse = false;
    thead.addEventListener('click', (event) => {
      const header = event.target.closest('th[data-sort]');
      if (!header) return;
      this.reverse = this.key === header.dataset.sort ? !this.reverse : false;
      this.key = header.dataset.sort;
      this.mark();
      changed();
    });
  }

  mark() {
    for (const header of this.thead.querySelectorAll('th[data-sort]')) {
      let arrow = header.querySelector('.arrow');
      if (!arrow) {
        arrow = document.createElement('span');
        arrow.className = 'arrow';
        header.append(arrow);
      }
      arrow.textContent = header.dataset.sort === this.key ? (this.reverse ? ' ▼' : ' ▲') : '';
    }
  }

  // `items` in their default order, sorted in place by `value(item, key)`
  // (numbers or strings); ties keep the default order.
  sort(items, value) {
    if (this.key === null) return items;
    const sign = this.reverse ? -1 : 1;
    const compare = (a, b) => (typeof a === 'string' ? a.localeCompare(b) : a - b);
    return items.sort((a, b) => sign * compare(value(a, this.key), value(b, this.key)));
  }
}
