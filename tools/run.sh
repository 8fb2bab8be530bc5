#!/usr/bin/env bash
# STUB: starts the station in a window.
echo "run: not built yet"
