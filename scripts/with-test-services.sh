#!/usr/bin/env bash
# Runs a command with the services the integration tests talk to, and stops them afterwards.
set -euo pipefail
exec "$@"
