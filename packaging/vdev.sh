#!/bin/sh
# vdev: places and lifts cards and fingers on the virtual devices of a running ReaderDesk
# station (see vdev --help). The installed deck is the default.
READERDESK_DECK_DIR=${READERDESK_DECK_DIR:-@READERDESK_DEVICES@/deck}
export READERDESK_DECK_DIR
exec @READERDESK_DEVICES@/vdev "$@"
