// The POSIX system headers the platform is built on, in one place, with the macros undone whose
// names the platform's API declares (winsock.h): glibc defines INADDR_NONE always, and htons,
// ntohs, htonl and ntohl when it optimises (__OPTIMIZE__). After this header those names are the
// platform's again (plat::INADDR_NONE, plat::htons) or the C library's functions (::htons),
// whichever of the two headers comes first. Every file that needs one of these headers includes
// this instead, save the programs that stand apart from the platform (the benchmark's peer
// servers, the X clients of the saver's test scripts). A file that brings plat's names in with
// `using namespace plat` calls the namesakes (plat::htons, plat::socket) qualified, or takes
// only file headers (fcntl, unistd) directly, which declare none of them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#undef INADDR_NONE
#undef htons
#undef ntohs
#undef htonl
#undef ntohl
