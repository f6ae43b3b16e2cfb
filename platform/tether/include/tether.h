// Tether: channels, typed and encrypted streams, key exchanges.
#pragma once

#include "net_channel.h"
#include "proxy_channel.h"
#include "net_stream.h"
#include "key_exchange.h"
