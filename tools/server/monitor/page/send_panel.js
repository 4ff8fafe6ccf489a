// The send panel: one frame in cansend syntax (which the fields write as
// they change), and cyclic jobs with a period, on the bus chosen; a job is
// listed once the server accepted it. The server's replies, refusals
// included (they name the bus), show beside it.
import { cansendText, escapeHtml } from './frame_text.js';

export class SendPanel {
  constructor(feed, elements) {
    this.feed = feed;
    this.e = elements;
    this.jobs = new Map();
    this.asked = new Map(); // jobs sent to the server, not yet accepted
    this.nextJob = 0;
    this.e.sendButton.addEventListener('click', () => this.send());
    this.e.frame.addEventListener('keydown', (event) => { if (event.key === 'Enter') this.send(); });
    for (const field of [this.e.fieldId, this.e.fieldExt, this.e.fieldRtr, this.e.fieldFd, this.e.fieldBrs, this.e.fieldData]) {
      field.addEventListener('input', () => {
        this.e.frame.value = cansendText({
          id: this.e.fieldId.value, extended: this.e.fieldExt.checked, remote: this.e.fieldRtr.checked,
          fd: this.e.fieldFd.checked, brs: this.e.fieldBrs.checked, data: this.e.fieldData.value,
        });
      });
    }
    this.e.cyclicStart.addEventListener('click', () => this.startJob());
  }

  frameText() { return this.e.frame.value.trim(); }

  bus() { return this.e.bus.value; }

  send() {
    if (this.frameText() === '') return this.status('type a frame first, e.g. 123#1122', false);
    this.feed.command(`send ${this.bus()} ${this.frameText()}`);
  }

  startJob() {
    const frame = this.frameText();
    const period = this.e.period.value.trim();
    if (frame === '') return this.status('type a frame first, e.g. 123#1122', false);
    const job = this.nextJob++ % 64;
    this.asked.set(job, `${frame} on ${this.bus()} every ${period} ms`);
    this.feed.command(`cyclic ${job} ${period} ${this.bus()} ${frame}`);
  }

  // A reply of the server: one that accepts a job asked for lists it.
  reply(message) {
    if (!message.ok || !this.asked.has(message.job)) return;
    this.jobs.set(message.job, this.asked.get(message.job));
    this.asked.delete(message.job);
    this.renderJobs();
  }

  stopJob(job) {
    this.feed.command(`stop ${job}`);
    this.jobs.delete(job);
    this.renderJobs();
  }

  renderJobs() {
    this.e.jobs.innerHTML = [...this.jobs].map(([job, text]) =>
      `<li>${escapeHtml(text)} <button data-job="${job}">Stop</button></li>`).join('');
    for (const button of this.e.jobs.querySelectorAll('button'))
      button.addEventListener('click', () => this.stopJob(Number(button.dataset.job)));
  }

  status(text, ok) {
    this.e.status.textContent = text;
    this.e.status.classList.toggle('bad', !ok);
  }
}
