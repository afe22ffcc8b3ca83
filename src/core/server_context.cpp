/*
 * Holds the one shared state object, built on the first call.
 */
#include "core/server_context.h"

ServerContext& serverContext() {
  static ServerContext context;
  return context;
}
