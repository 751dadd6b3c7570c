#!/usr/bin/env bash
# Installs the API browser page's static files (swagger-ui-dist from the npm registry) into
# third_party/web, where the build embeds them. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f third_party/web/node_modules/swagger-ui-dist/swagger-ui-bundle.js ]; then exit 0; fi
mkdir -p third_party/web
if [ ! -f third_party/web/package.json ]; then
  echo '{ "private": true, "dependencies": { "swagger-ui-dist": "5.36.0" } }' > third_party/web/package.json
fi
(cd third_party/web && npm install --no-audit --no-fund --silent)
