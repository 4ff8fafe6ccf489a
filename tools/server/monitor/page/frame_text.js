// The text forms of a frame's fields, as candump and cansend write them.
// An identifier word carries bit 31 for an extended identifier and bit 30
// for a remote frame, as the feed sends it.

export function isExtended(word) { return ((word >>> 0) & 0x80000000) !== 0; }
export function isRemote(word) { return ((word >>> 0) & 0x40000000) !== 0; }

export function frameId(word) {
  return ((word >>> 0) & (isExtended(word) ? 0x1FFFFFFF : 0x7FF)) >>> 0;
}

export function hex(value, digits) {
  return value.toString(16).toUpperCase().padStart(digits, '0');
}

// "123" for a standard identifier, "12345678" for an extended one.
export function idText(word) {
  return hex(frameId(word), isExtended(word) ? 8 : 3);
}

// marks: bit 0 CAN FD, bit 1 bit-rate switch.
export function typeText(word, marks) {
  const parts = [isExtended(word) ? 'Ext' : 'Std'];
  if (isRemote(word)) parts.push('RTR');
  if (marks & 1) parts.push('FD');
  if (marks & 2) parts.push('BRS');
  return parts.join(' ');
}

export function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// "1122AB" -> "11 22 AB"; the bytes whose bit is set in the 16-digit hex
// mask `changed` are marked.
export function dataHtml(data, changed) {
  // The mask's two 32-bit halves: bytes 32-63 and 0-31.
  const high = changed ? parseInt(changed.substr(0, 8), 16) : 0;
  const low = changed ? parseInt(changed.substr(8, 8), 16) : 0;
  const bytes = [];
  for (let i = 0; i < data.length; i += 2) {
    const index = i / 2;
    const marked = ((index < 32 ? low >>> index : high >>> (index - 32)) & 1) === 1;
    const byte = data.substr(i, 2);
    bytes.push(marked ? `<span class="chg">${byte}</span>` : byte);
  }
  return bytes.join(' ');
}

function two(n) { return String(n).padStart(2, '0'); }

// Microseconds since the Unix epoch -> local "HH:MM:SS.uuuuuu".
export function clockText(micros) {
  const date = new Date(Math.floor(micros / 1000));
  const fraction = String(micros % 1000000).padStart(6, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.${fraction}`;
}

// The send panel's fields in cansend syntax: "123#112233", "12345678#R",
// "123##1AABB" (CAN FD with the bit-rate switch).
export function cansendText({ id, extended, remote, fd, brs, data }) {
  const digits = extended ? 8 : 3;
  const idPart = id.trim().toUpperCase().padStart(digits, '0');
  const bytes = data.replace(/[\s.]/g, '').toUpperCase();
  if (fd) return `${idPart}##${brs ? 1 : 0}${bytes}`;
  if (remote) return `${idPart}#R`;
  return `${idPart}#${bytes}`;
}

// The filter that passes this identifier only, standard or extended.
//   0x123 -> "123:800007FF", extended 0x12345678 -> "12345678:9FFFFFFF"
export function identifierFilter(word) {
  return `${idText(word)}:${isExtended(word) ? '9FFFFFFF' : '800007FF'}`;
}

// The cells both views share: the direction ("Rx", or "Tx" with the sender
// in its title, which a narrow column would cut) and the identifier, a
// click on which filters by it.
export function directionCell(source) {
  if (source === '') return '<td class="dir" title="received from the bus">Rx</td>';
  return `<td class="dir" title="${escapeHtml('Tx ' + source)}">Tx</td>`;
}

export function identifierCell(word) {
  return `<td class="id" title="filter by this identifier">${idText(word)}</td>`;
}
