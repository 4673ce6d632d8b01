// The checks that tell whether the lines a program wrote through a stdio stream arrived, for the
// programs that report a lost line.
#pragma once

#include <stdio.h>

// Closes a stream that was only read, without looking at the result, since such a close loses
// nothing when it fails.
void close_read_stream(FILE *stream);

// Closes a written stream and tells whether all its lines arrived, which only the flush of fclose
// shows while they wait in the stream's buffer.
bool close_written_stream(FILE *stream);

// Tells whether all the buffered standard output arrived; called right after the last line, so that
// after a false the caller's perror("stdout") still shows the errno of the failed write.
bool standard_output_arrived();
