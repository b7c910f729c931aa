#!/bin/sh
# A link that records what it takes in: `link-trace.sh TRACE LINK-COMMAND...`
# runs the link command with wasm-ld's --trace, which names every object
# file and archive member that the link takes in, one a line, on standard
# output: into TRACE. The link's messages go to standard error as before.
trace="$1"
shift
exec "$@" -Wl,--trace > "$trace"
