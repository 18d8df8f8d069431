/* A C host of the verification library, built from its header as C: calls every export with
   null, empty and 1 MB texts, with event codes and arguments out of range, with a wrong
   password and a server that does not answer, and with a sound logon, then from four threads at
   once, and prints one line per call: "<case>|<answer or ->|<reason, its first 200 bytes>|
   <reason's length>".
     chost <library> <owner's logon without password> <wrong logon> <logon to no server>
   Exits 0 once every call returned; 2 when the library cannot be used. */
#include "ylmar/ylmar.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __typeof__(&SetConnectionStr) setConnectionStr;
static __typeof__(&HandleEvent) handleEvent;
static __typeof__(&GetLastErrorText) getLastErrorText;

static void report(const char *name, int answer) {
  const char *reason = getLastErrorText();
  if (!reason) {
    printf("%s|%d|<null>|0\n", name, answer);
    return;
  }
  size_t length = strlen(reason);
  printf("%s|", name);
  if (answer < 0)
    printf("-|");
  else
    printf("%d|", answer);
  for (size_t i = 0; i < length && i < 200; ++i)
    putchar(reason[i] == '\n' || reason[i] == '\r' || reason[i] == '|' ? ' ' : reason[i]);
  printf("|%zu\n", length);
  fflush(stdout);
}

static void set(const char *name, const char *text) {
  setConnectionStr(text);
  report(name, -1);
}

static void event(const char *name, uint8_t code, uint8_t keep, int32_t param) {
  report(name, handleEvent(code, keep, param));
}

/* One of four threads asking for a data check at the same moment: each keeps its own answer and
   reason, printed once all have returned. */
struct threadCall {
  pthread_barrier_t *start;
  int answer;
  char reason[256];
};

static void *checkFromThread(void *arg) {
  struct threadCall *call = arg;
  pthread_barrier_wait(call->start);
  call->answer = handleEvent(2, 0, -1);
  snprintf(call->reason, sizeof call->reason, "%s", getLastErrorText());
  return NULL;
}

static void fourThreads(void) {
  pthread_barrier_t start;
  pthread_barrier_init(&start, NULL, 4);
  struct threadCall calls[4];
  pthread_t threads[4];
  for (int i = 0; i < 4; ++i) {
    calls[i].start = &start;
    calls[i].answer = -1;
    calls[i].reason[0] = '\0';
    if (pthread_create(&threads[i], NULL, checkFromThread, &calls[i]) != 0)
      exit(2);
  }
  for (int i = 0; i < 4; ++i)
    pthread_join(threads[i], NULL);
  pthread_barrier_destroy(&start);
  for (int i = 0; i < 4; ++i) {
    for (char *c = calls[i].reason; *c; ++c)
      if (*c == '\n' || *c == '\r' || *c == '|')
        *c = ' ';
    printf("data check from thread %d|%d|%s|%zu\n", i + 1, calls[i].answer, calls[i].reason,
           strlen(calls[i].reason));
  }
  fflush(stdout);
}

/* A text of Size bytes: Head, then Fill up to the size, then Tail. */
static char *big(const char *head, char fill, const char *tail, size_t size) {
  char *text = malloc(size + 1);
  if (!text)
    exit(2);
  memset(text, fill, size);
  memcpy(text, head, strlen(head));
  memcpy(text + size - strlen(tail), tail, strlen(tail));
  text[size] = '\0';
  return text;
}

int main(int argc, char **argv) {
  if (argc != 5)
    return 2;
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  setConnectionStr = (__typeof__(&SetConnectionStr))dlsym(library, "SetConnectionStr");
  handleEvent = (__typeof__(&HandleEvent))dlsym(library, "HandleEvent");
  getLastErrorText = (__typeof__(&GetLastErrorText))dlsym(library, "GetLastErrorText");
  if (!setConnectionStr || !handleEvent || !getLastErrorText)
    return 2;
  const char *owner = argv[2], *wrong = argv[3], *noServer = argv[4];
  const size_t mega = 1 << 20;

  event("event before any logon", 0, 0, -1);
  set("null text", NULL);
  event("event after a null text", 0, 0, -1);
  set("empty text", "");
  set("no user name", "/secret@");
  event("event after refused texts", 0, 0, -1);

  char *user = big("u", 'u', "/pw@", mega);
  set("1 MB user name", user);
  event("event with a 1 MB user name", 0, 0, -1);
  char *blanks = big("b", ' ', " as sysdba", mega);
  set("1 MB of blanks before a role", blanks);
  event("event with a 1 MB of blanks", 0, 0, -1);
  char ownerPart[256];
  snprintf(ownerPart, sizeof ownerPart, "%.*s/", (int)(strchr(owner, '/') - owner), owner);
  char *password = big(ownerPart, 'p', "@", mega);
  set("1 MB password", password);
  event("event with a 1 MB password", 0, 0, -1);
  char *database = big(ownerPart, 'd', "", mega);
  database[strlen(ownerPart)] = '@';
  set("1 MB database", database);
  event("event with a 1 MB database", 0, 0, -1);

  set("wrong password", wrong);
  event("event with a wrong password", 0, 0, -1);
  set("no server", noServer);
  event("event with no server", 2, 0, -1);

  set("sound logon", owner);
  event("before backup", 0, 0, -1);
  event("after backup", 1, 0, -1);
  event("data check", 2, 0, 0);
  event("before restore", 3, 0, 2147483647);
  event("after restore", 4, 0, -2147483647 - 1);
  event("update succeeded", 5, 0, -1);
  event("unknown event", 255, 0, -1);
  event("data check kept connected", 2, 255, -1);
  event("data check disconnecting", 2, 0, -1);
  set("wrong password after a sound logon", wrong);
  event("event after the logon went wrong", 0, 0, -1);
  set("sound logon again", owner);
  event("data check once more", 2, 0, -1);
  fourThreads();

  free(user);
  free(blanks);
  free(password);
  free(database);
  dlclose(library);
  printf("end\n");
  return 0;
}
