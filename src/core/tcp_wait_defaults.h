/* The TCP link's waits a fresh driver starts with, in milliseconds: for a
   connection, and for one attempt's send and answer. Plain C: the public
   header that lets a till change them includes it. */
#ifndef DRAVELTAX_TCP_WAIT_DEFAULTS_H
#define DRAVELTAX_TCP_WAIT_DEFAULTS_H

enum { DAX_TCP_CONNECT_TIMEOUT_DEFAULT_MS = 5000, DAX_TCP_ANSWER_TIMEOUT_DEFAULT_MS = 40000 };

#endif
