// The end that both stack demonstrations share.
#pragma once

// Flushes the demonstration's lines and returns its exit status: 0, or 1 after reporting "stdout"
// when a line could not be written.
int demonstration_status();
