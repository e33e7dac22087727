// Status line of a send: mode line and result line.
