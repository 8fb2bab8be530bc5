#!/usr/bin/env bash
# STUB: a headless run of the station that writes a screenshot.
echo "demo: not built yet"
