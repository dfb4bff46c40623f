// SPDX-License-Identifier: MIT
// The site's own menu goes here; this one leaves the logbook.
int main() { return 0; }
