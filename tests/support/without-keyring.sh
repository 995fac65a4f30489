#!/usr/bin/env bash
# Runs a command (a test program and its arguments) in a temporary home with
# no session bus and so no keyring service: with-keyring.sh --no-service.
exec bash "$(dirname "${BASH_SOURCE[0]}")/with-keyring.sh" --no-service "$@"
