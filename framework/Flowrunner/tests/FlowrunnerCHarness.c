/* Drives libFlowrunner.so through its flat interface, loaded by path with dlopen, on real
 * module plug-ins (PassThrough, BinEcho, FailingModule, MarkerProbe beside this program).
 * Exit code 0 when every check holds; each failed check is printed. */
#include <flowrunner/VelkProcessorInterface.h>

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Raised by CHECK and turned into the exit code at the end of main. */
static int failures = 0;

/* A failed check does not end the test, so code that needs the checked value, such as a pointer,
   has to test it again itself. The condition is evaluated exactly once, which allows calls with
   side effects in it, and the do-while makes the macro a single statement after an if. */
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);                                          \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* The interface, bound by name as a host program binds it. */
static struct {
    /* The signatures are repeated by hand. dlsym returns a bare address, so the compiler cannot
       notice when one of them differs from the function in the library. */
    void* (*create)(const char*, bool);
    void (*destroy)(void*);
    const char* (*version)(void);
    int (*configureInput)(void*, const char*, const int[2], const int, char*[], char*[], char*[], const int[2]);
    int (*configureInputBF)(void*, const char*, const char*, int, const void*);
    int (*init)(void*);
    int (*setStartTime)(void*, const char*);
    int (*send)(void*, const char*, int, int, const float*, const float*, int);
    int (*sendBF)(void*, const char*, int, const int*, const void*, int);
    const char* (*getOutputConfig)(void*, const char*);
    const char* (*getOutputConfigThreeD)(void*, const char*);
    int (*getOutputConfigBF)(void*, const char*, int*, const void**, int*, const void**);
    /* The stream getters pass back pointers through their parameters, which the tests read but
       never free. The variants ending in an extra D deliver double values, with the reliabilities
       still as float. */
    int (*getOutputStream)(void*, const char*, const float**, const float**, int*, int*);
    int (*getOutputStreamD)(void*, const char*, const double**, const float**, int*, int*);
    int (*getOutputStreamThreeD)(void*, const char*, const float**, const float**, int*, int*, int*);
    int (*getOutputStreamThreeDD)(void*, const char*, const double**, const float**, int*, int*, int*);
    int (*getOutputStreamBF)(void*, const char*, int*, const void**, const int**);
    const char* (*getResult)(void*, const char*);
    int (*setParameter)(void*, const char*);
    int (*setSkipRate)(void*, int, int);
    int (*reset)(void*);
} velk;

/* The folder of this program, without a slash at the end; the library and the module plug-ins are
   looked for there. Set by main, like dataFolder, before the first test. */
static char binFolder[PATH_MAX];
static char dataFolder[PATH_MAX];

/* Ends the program with 2 when a symbol is missing, which keeps a harness that could not start
   apart from failed checks, which give 1. */
static void* bind(void* lib, const char* name)
{
    void* f = dlsym(lib, name);
    if (!f) {
        fprintf(stderr, "missing symbol %s\n", name);
        exit(2);
    }
    return f;
}

/* The address is stored through a void** because ISO C defines no conversion from an object
   pointer to a function pointer. Uses the variable lib of the function it stands in. */
#define BIND(field, name) *(void**)(&velk.field) = bind(lib, name)

static void* loadLibrary(void)
{
    char path[PATH_MAX + 32];
    snprintf(path, sizeof path, "%s/libFlowrunner.so", binFolder);
    /* RTLD_NOW resolves every function reference at once, so an unresolved symbol shows up here
       and not in the middle of a test. RTLD_LOCAL keeps the library's symbols from serving
       libraries loaded later. */
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen failed: %s\n", dlerror());
        exit(2);
    }
    BIND(create, "velkCreateVelkProcessor");
    BIND(destroy, "velkDestroyVelkProcessor");
    BIND(version, "velkGetInterfaceVersion");
    BIND(configureInput, "velkConfigureInput");
    BIND(configureInputBF, "velkConfigureInputBF");
    BIND(init, "velkInit");
    BIND(setStartTime, "velkSetStartTime");
    BIND(send, "velkSend");
    BIND(sendBF, "velkSendBF");
    BIND(getOutputConfig, "velkGetOutputConfig");
    BIND(getOutputConfigThreeD, "velkGetOutputConfigThreeD");
    BIND(getOutputConfigBF, "velkGetOutputConfigBF");
    BIND(getOutputStream, "velkGetOutputStream");
    BIND(getOutputStreamD, "velkGetOutputStreamD");
    BIND(getOutputStreamThreeD, "velkGetOutputStreamThreeD");
    BIND(getOutputStreamThreeDD, "velkGetOutputStreamThreeDD");
    BIND(getOutputStreamBF, "velkGetOutputStreamBF");
    BIND(getResult, "velkGetResult");
    BIND(setParameter, "velkSetParameter");
    BIND(setSkipRate, "velkSetSkipRate");
    BIND(reset, "velkReset");
    return lib;
}

/* Setup document of the time-series chain EEG -> PassThrough P1 (Gain) -> MarkerProbe M1,
 * with the outputs "Filtered" (P1.Out) and "Markers" (M1.Markers). */
static char* tsSetup(const char* markerParams, const char* extra)
{
    /* One buffer for all calls: the next call overwrites the text returned before. Tests that
       alter the document therefore copy it first. */
    static char text[8192];
    /* The cycle of 1/2 second is 125 samples at the 250 per second of rate250, and the block sizes
       in the tests are built on that. The order of the elements matters too, as setup() expects
       the definition, then SecondsPerCycle, then the rest. */
    snprintf(text, sizeof text,
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<VelkProcessorSetup>\n"
             "  <Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n"
             "  <AlgorithmDefinition Inline=\"true\">\n"
             "    <Module name=\"P1\" library=\"PassThrough\">\n"
             "      <Param name=\"Gain\" value=\"2\"/>\n"
             "      <Connect module=\"Engine\" source=\"EEG\" destination=\"In\"/>\n"
             "    </Module>\n"
             "    <Module name=\"M1\" library=\"MarkerProbe\">\n"
             "      %s\n"
             "      <Connect module=\"P1\" source=\"Out\" destination=\"In\"/>\n"
             "    </Module>\n"
             "  </AlgorithmDefinition>\n"
             "  <SecondsPerCycle num=\"1\" den=\"2\"/>\n"
             "  <Output Name=\"Filtered\" Type=\"TSuBM_FC\"><ModuleName>P1</ModuleName><ConnectorName>Out</ConnectorName></Output>\n"
             "  <Output Name=\"Markers\" Type=\"Marker\"><ModuleName>M1</ModuleName><ConnectorName>Markers</ConnectorName></Output>\n"
             "  <ModulePath Path=\"%s/\"/>\n"
             "  %s\n"
             "</VelkProcessorSetup>\n",
             markerParams, binFolder, extra);
    return text;
}

/* The blank and the tab around the names are deliberate input: the output configuration is
   expected to show "EEG1" and "EEG2" without them. */
static char* labels[] = {" EEG1", "EEG2\t"};
static char* refs[] = {"Ref", "Ref"};
static char* types[] = {"EEG", "EOG"};
static const int rate250[2] = {250, 1};

/* Replaces the first occurrence of what in text (of capacity size) by with. */
static void replaceOnce(char* text, size_t size, const char* what, const char* with)
{
    /* When the text is not found, or the result would not fit, the buffer stays as it is and
       nothing is reported; the caller would then test the unchanged document. */
    char* at = strstr(text, what);
    char* rest;
    size_t head, restLen, withLen = strlen(with);
    if (!at)
        return;
    head = (size_t)(at - text);
    restLen = strlen(at + strlen(what));
    if (head + withLen + restLen + 1 > size)
        return;
    /* The tail is copied aside first, because a replacement longer than the original would
       overwrite its beginning. */
    rest = malloc(restLen + 1);
    memcpy(rest, at + strlen(what), restLen + 1);
    memcpy(at, with, withLen);
    memcpy(at + withLen, rest, restLen + 1);
    free(rest);
}

static int configureEEG(void* p)
{
    return velk.configureInput(p, "EEG", rate250, 2, labels, refs, types, NULL);
}

/* Blocks are stored channel after channel, with the rows of one channel next to each other. The
   value tells where it came from: with first 100, row 5 of channel 1 holds 105 + 1000 = 1105. */
static void fillBlock(float* data, int rows, int cols, int first)
{
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            data[i + rows * j] = (float)(first + i) + 1000.0f * (float)j;
}

/* The other arguments are mostly well-formed, so that the missing handle is what gets refused.
   Functions that return text answer NULL, the others -1. */
static void testNullHandles(void)
{
    const float* f = NULL;
    const double* d = NULL;
    const float* r = NULL;
    const void* v1 = NULL;
    const void* v2 = NULL;
    const int* li = NULL;
    int a = 0, b = 0, c = 0;
    /* Returns nothing to compare; the check is that the program goes on. */
    velk.destroy(NULL);
    CHECK(strcmp(velk.version(), "1.4") == 0);
    CHECK(velk.configureInput(NULL, "EEG", rate250, 2, labels, refs, types, NULL) == -1);
    CHECK(velk.configureInputBF(NULL, "Segs", "T", 0, NULL) == -1);
    CHECK(velk.init(NULL) == -1);
    CHECK(velk.setStartTime(NULL, "2024-01-01T00:00:00") == -1);
    CHECK(velk.send(NULL, "EEG", 0, 0, NULL, NULL, 0) == -1);
    CHECK(velk.sendBF(NULL, "Segs", 0, NULL, NULL, 0) == -1);
    CHECK(velk.getOutputConfig(NULL, "X") == NULL);
    CHECK(velk.getOutputConfigThreeD(NULL, "X") == NULL);
    CHECK(velk.getOutputConfigBF(NULL, "X", &a, &v1, &b, &v2) == -1);
    CHECK(velk.getOutputStream(NULL, "X", &f, &r, &a, &b) == -1);
    CHECK(velk.getOutputStreamD(NULL, "X", &d, &r, &a, &b) == -1);
    CHECK(velk.getOutputStreamThreeD(NULL, "X", &f, &r, &a, &b, &c) == -1);
    CHECK(velk.getOutputStreamThreeDD(NULL, "X", &d, &r, &a, &b, &c) == -1);
    CHECK(velk.getOutputStreamBF(NULL, "X", &a, &v1, &li) == -1);
    CHECK(velk.getResult(NULL, "X") == NULL);
    CHECK(velk.setParameter(NULL, "<setParameter/>") == -1);
    CHECK(velk.setSkipRate(NULL, 1, 1) == -1);
    CHECK(velk.reset(NULL) == -1);
}

/* Creating a processor includes reading its setup document, so each of these faults has to show as
   a NULL handle. */
static void testRefusedSetups(void)
{
    char text[8192];
    CHECK(velk.create(NULL, false) == NULL);
    CHECK(velk.create("", false) == NULL);
    CHECK(velk.create("<VelkProcessorSetup><Input Name=\"EEG\"", false) == NULL); /* not well-formed */
    CHECK(velk.create("<Other/>", false) == NULL);                                /* not the schema's root */
    /* Does not start with '<' and is therefore taken as the name of a file, which does not exist. */
    CHECK(velk.create("no-such-setup-file", false) == NULL);
    /* An input type that the controller refuses. */
    snprintf(text, sizeof text, "%s", tsSetup("", ""));
    /* The "/>" in the pattern singles out the Input element; the Output of the same type has child
       elements and ends its tag differently. */
    replaceOnce(text, sizeof text, "Type=\"TSuBM_FC\"/>", "Type=\"Marker\"/>");
    CHECK(velk.create(text, false) == NULL);
    /* Module libraries come from the program's folder only. */
    snprintf(text, sizeof text, "%s", tsSetup("", ""));
    /* The folder occurs only in the ModulePath element, which then reads "/tmp/". */
    replaceOnce(text, sizeof text, binFolder, "/tmp");
    CHECK(velk.create(text, false) == NULL);
    /* A library name with a path in it. */
    snprintf(text, sizeof text, "%s", tsSetup("", ""));
    replaceOnce(text, sizeof text, "library=\"PassThrough\"", "library=\"../bin/PassThrough\"");
    CHECK(velk.create(text, false) == NULL);
}

/* One processor goes through its whole life here: refused arguments, configuration, data, changed
   parameters, reset and finally the fatal state. The steps build on each other, so moving one
   changes the numbers expected after it. */
static void testTimeSeriesChain(void)
{
    void* p = velk.create(tsSetup("<Param name=\"SampleOffset\" value=\"3\"/><Param name=\"Duration\" value=\"125\"/>", ""),
                          false);
    const float* data = NULL;
    const float* reliab = NULL;
    int rows = -1, cols = -1;
    /* Room for the largest send below, 150 rows of 2 channels. */
    float block[2 * 150];
    const int zeroDen[2] = {250, 0};
    const char* text;
    CHECK(p != NULL);
    if (!p)
        return;

    /* Argument checks leave the processor usable. */
    CHECK(velk.configureInput(p, "EEG", zeroDen, 2, labels, refs, types, NULL) == -1);
    CHECK(velk.configureInput(p, "EEG", rate250, 2, labels, refs, types, zeroDen) == -1);
    CHECK(velk.configureInput(p, "EEG", rate250, 2, NULL, refs, types, NULL) == -1);
    CHECK(velk.configureInput(p, NULL, rate250, 2, labels, refs, types, NULL) == -1);
    CHECK(velk.setStartTime(p, "2024-01") == -1);
    CHECK(velk.setStartTime(p, "2024-01-01X00:00") == -1);
    CHECK(velk.setStartTime(p, NULL) == -1);
    CHECK(velk.setSkipRate(p, -1, 1) == -1);
    CHECK(velk.send(p, "EEG", -1, 2, block, NULL, 0) == -1);
    CHECK(velk.send(p, "EEG", 10, 2, NULL, NULL, 0) == -1);
    /* A missing place for a result is refused just like a missing input. */
    CHECK(velk.getOutputStream(p, "Filtered", NULL, &reliab, &rows, &cols) == -1);

    CHECK(configureEEG(p) == 0);
    /* Both a blank and a "T" are accepted between date and time. */
    CHECK(velk.setStartTime(p, "2024-01-01 00:00:00") == 0);
    CHECK(velk.setStartTime(p, "2024-01-01T00:00:00") == 0);
    CHECK(velk.init(p) == 0);

    text = velk.getOutputConfig(p, "Filtered");
    CHECK(text != NULL);
    if (text) {
        /* These checks look for pieces of text, so they also fix the order of the attributes and
           the spelling of the numbers. */
        CHECK(strstr(text, "<OutputConfig_TSuBM_FC NumChannels=\"2\"") != NULL);
        CHECK(strstr(text, "<SamplesPerSecond num=\"250\" den=\"1\"/>") != NULL);
        /* Half a second, the same as the cycle length in the setup document. */
        CHECK(strstr(text, "<EffectiveDelay num=\"1\" den=\"2\"/>") != NULL);
        CHECK(strstr(text, "<Channel Pos=\"EEG1\" Neg=\"Ref\" Type=\"EEG\"/>") != NULL);
        /* The type "EOG" was configured for this channel, and the output reports it as Undefined. */
        CHECK(strstr(text, "<Channel Pos=\"EEG2\" Neg=\"Ref\" Type=\"Undefined\"/>") != NULL);
    }

    /* 100 samples complete no cycle of 125. */
    fillBlock(block, 100, 2, 0);
    CHECK(velk.send(p, "EEG", 100, 2, block, NULL, 0) == 0);
    CHECK(velk.getOutputStream(p, "Filtered", &data, &reliab, &rows, &cols) == 0);
    /* The number of channels is known from the configuration although no row has been produced
       yet. */
    CHECK(rows == 0 && cols == 2 && reliab == NULL);
    text = velk.getResult(p, "Markers");
    CHECK(text && strstr(text, "<getResult/>") != NULL);

    /* 150 more complete two cycles: 250 rows, Gain 2, in cycle order. */
    fillBlock(block, 150, 2, 100);
    /* The 100 samples kept from the first send and these 150 make 250, which is two cycles of 125.
       Starting the block at 100 continues the ramp of channel 0 without a gap. */
    CHECK(velk.send(p, "EEG", 150, 2, block, NULL, 0) == 0);
    CHECK(velk.getOutputStream(p, "Filtered", &data, &reliab, &rows, &cols) == 0);
    CHECK(rows == 250 && cols == 2);
    if (rows == 250 && cols == 2) {
        /* Row 249 of channel 0 was sent as 249 and comes out doubled, as 498. Channel 1 starts at
           index 250, so index 380 is its row 130, sent as 1130 and doubled to 2260. */
        CHECK(data[0] == 0.0f && data[249] == 498.0f);
        CHECK(data[250] == 2000.0f && data[250 + 130] == 2000.0f + 260.0f);
        /* Samples sent without reliabilities come out with a reliability of 1. */
        CHECK(reliab != NULL && reliab[0] == 1.0f);
    }
    text = velk.getResult(p, "Markers");
    CHECK(text != NULL);
    if (text) {
        CHECK(strstr(text, "Closed=\"true\" Type=\"Seizure\"") != NULL);
        /* The offset of 3 samples is 0.012 s at 250 per second, and the duration of 125 samples is
           0.5 s. The second cycle starts 0.5 s later, which moves its marker to 0.512 s. */
        CHECK(strstr(text, "<Period Begin=\"2024-01-01T00:00:00.012000\" End=\"2024-01-01T00:00:00.512000\"/>") != NULL);
        CHECK(strstr(text, "<Period Begin=\"2024-01-01T00:00:00.512000\" End=\"2024-01-01T00:00:01.012000\"/>") != NULL);
        CHECK(strstr(text, "<Channel Pos=\"EEG1\" Neg=\"Ref\"/>") != NULL);
    }

    /* Parameters of a running algorithm. */
    CHECK(velk.setParameter(p, "<setParameter><Parameter Name=\"Gain\" ModuleName=\"P1\">3</Parameter>"
                               "<Parameter Name=\"MarkerType\">5</Parameter></setParameter>")
          == 0);
    /* The schema turns this down before any parameter is set. */
    CHECK(velk.setParameter(p, "<setParameter><Parameter/></setParameter>") == -1); /* Name missing */
    CHECK(velk.setParameter(p, "not xml") == -1);
    fillBlock(block, 125, 2, 0);
    CHECK(velk.send(p, "EEG", 125, 2, block, block, 0) == 0);
    CHECK(velk.getOutputStream(p, "Filtered", &data, &reliab, &rows, &cols) == 0);
    /* The earlier call has already collected its 250 rows, so only the new cycle is delivered. Row
       10 of channel 0 is 10 times the new Gain of 3. */
    CHECK(rows == 125 && data[10] == 30.0f);
    text = velk.getResult(p, "Markers");
    /* MarkerType was set without a module name, which setParameter() turns into "Engine", and the
       new type still shows in the markers of M1. */
    CHECK(text && strstr(text, "Type=\"Spike\"") != NULL);

    /* Unknown outputs. */
    CHECK(velk.getOutputStream(p, "NoSuchOutput", &data, &reliab, &rows, &cols) == -1);
    {
        int count = 0;
        const void* bytes = NULL;
        const int* lengths = NULL;
        /* The output exists but carries samples, not byte blocks. Like the other refusals here,
           this leaves the processor working, as the steps below show. */
        CHECK(velk.getOutputStreamBF(p, "Filtered", &count, &bytes, &lengths) == -1);
    }
    text = velk.getOutputConfigThreeD(p, "NoSuchOutput");
    /* An unknown name yields a document with one channel here, not NULL. */
    CHECK(text && strstr(text, "<OutputConfig_TSVuBM_FC NumChannels=\"1\"") != NULL);

    /* Skip rate (0, 0): every send skips, and still returns 0. */
    CHECK(velk.setSkipRate(p, 0, 0) == 0);
    CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == 0);
    CHECK(velk.setSkipRate(p, 0, 1) == 0);

    /* Reset: parameters back at the description's values; inputs must be configured again. */
    CHECK(velk.reset(p) == 0);
    CHECK(configureEEG(p) == 0);
    CHECK(velk.init(p) == 0);
    CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == 0);
    CHECK(velk.getOutputStream(p, "Filtered", &data, &reliab, &rows, &cols) == 0);
    /* The Gain of 3 set while running is gone: row 10 is 10 times the 2 from the setup document
       again. */
    CHECK(rows == 125 && data[10] == 20.0f);

    /* Starting after a reset without configuring the input again is fatal, and stays so. */
    CHECK(velk.reset(p) == 0);
    CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == 0); /* stopped: dropped */
    CHECK(velk.init(p) == -1); /* the modules never get their input's description */
    CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == -1);
    CHECK(velk.init(p) == -1);
    /* Once the processor has failed, each call tried here returns -1, including reset, which does
       not bring it back. Destroying it is all that is left. */
    CHECK(configureEEG(p) == -1);
    CHECK(velk.reset(p) == -1);
    velk.destroy(p);
}

/* Each case has a processor of its own, because the marker's type and label are given in the setup
   document, and the last case leaves its processor failed. */
static void testMarkerKinds(void)
{
    const char* text;
    float block[125 * 2];
    void* p;
    fillBlock(block, 125, 2, 0);

    /* A module's own result document, marked by its marker type; a plain label with the
     * same text stays a label. */
    p = velk.create(tsSetup("<Param name=\"MarkerType\" value=\"1000\"/>"
                            "<Param name=\"Label\" value=\"&lt;getResult&gt;&lt;Marker Id=&quot;9&quot;/&gt;&lt;/getResult&gt;\"/>",
                            ""),
                    false);
    CHECK(p != NULL);
    if (p) {
        CHECK(configureEEG(p) == 0 && velk.setStartTime(p, "2024-01-01T00:00:00") == 0 && velk.init(p) == 0);
        CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == 0);
        text = velk.getResult(p, "Markers");
        /* The whole text is compared: the label comes back as the document itself, with only the
           XML declaration put in front. The entities in the setup text were already decoded when
           it was parsed. */
        CHECK(text && strcmp(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult><Marker Id=\"9\"/></getResult>") == 0);
        velk.destroy(p);
    }
    p = velk.create(tsSetup("<Param name=\"Label\" value=\"&lt;getResult&gt;&lt;Marker Id=&quot;9&quot;/&gt;&lt;/getResult&gt;\"/>",
                            ""),
                    false);
    CHECK(p != NULL);
    if (p) {
        /* No start time is set in this case; init succeeds without one. */
        CHECK(configureEEG(p) == 0 && velk.init(p) == 0);
        CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == 0);
        text = velk.getResult(p, "Markers");
        /* Without marker type 1000 the same label is written as an attribute value, with its
           markup escaped. */
        CHECK(text && strstr(text, "Pos=\"&lt;getResult&gt;&lt;Marker Id=&quot;9&quot;/&gt;&lt;/getResult&gt;\"") != NULL);
        velk.destroy(p);
    }
    /* A marker type without a document form: written without Type, and the processor fails
     * from then on. Closed state 1 is an open marker. */
    p = velk.create(tsSetup("<Param name=\"MarkerType\" value=\"1\"/><Param name=\"ClosedState\" value=\"1\"/>", ""), false);
    CHECK(p != NULL);
    if (p) {
        CHECK(configureEEG(p) == 0 && velk.init(p) == 0);
        CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == 0);
        text = velk.getResult(p, "Markers");
        CHECK(text && strstr(text, "Closed=\"false\">") != NULL && strstr(text, "Type=") == NULL);
        /* getResult still returned a document above; the failure shows in the next send. */
        CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == -1);
        velk.destroy(p);
    }
}

/* Sends byte blocks through a single BinEcho module, which puts the text "P:" before each block
   that is not empty. */
static void testByteBlocks(void)
{
    char text[8192];
    void* p;
    int count = -1, stLen = -1, pbLen = -1;
    const void* bytes = NULL;
    const void* st = NULL;
    const void* pb = NULL;
    const int* lengths = NULL;
    /* The blocks lie back to back in the data: 3 + 0 + 5 bytes are the 8 letters of "abcdefgh",
       cut into "abc", an empty block and "defgh". */
    const int sendLengths[3] = {3, 0, 5};
    const int negative[1] = {-1};
    snprintf(text, sizeof text,
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><VelkProcessorSetup>"
             "<Input Name=\"Segs\" Type=\"Bin\"/>"
             "<AlgorithmDefinition Inline=\"true\"><Module name=\"B1\" library=\"BinEcho\">"
             "<Param name=\"Prefix\" value=\"P:\"/><Connect module=\"Engine\" source=\"Segs\" destination=\"In\"/>"
             "</Module></AlgorithmDefinition><SecondsPerCycle num=\"1\" den=\"4\"/>"
             "<Output Name=\"SegOut\" Type=\"Bin\"><ModuleName>B1</ModuleName><ConnectorName>Out</ConnectorName></Output>"
             "<ModulePath Path=\"%s/\"/></VelkProcessorSetup>",
             binFolder);
    p = velk.create(text, false);
    CHECK(p != NULL);
    if (!p)
        return;
    CHECK(velk.configureInputBF(p, "Segs", NULL, 0, NULL) == -1);
    CHECK(velk.configureInputBF(p, NULL, "TestSegments", 0, NULL) == -1);
    /* A length of 2 without data is refused, while a length of 0 would need none. */
    CHECK(velk.configureInputBF(p, "Segs", "TestSegments", 2, NULL) == -1);
    CHECK(velk.getOutputConfigBF(p, "SegOut", &stLen, &st, &pbLen, &pb) == -1); /* nothing arrived yet */
    CHECK(velk.configureInputBF(p, "Segs", "TestSegments", 2, "PB") == 0);
    CHECK(velk.init(p) == 0);
    CHECK(velk.getOutputConfigBF(p, "SegOut", &stLen, &st, &pbLen, &pb) == 0);
    /* The length does not count a terminating zero, and the bytes are compared with memcmp because
       nothing here promises one. */
    CHECK(stLen == 12 && memcmp(st, "TestSegments", 12) == 0);
    CHECK(pbLen == 2 && memcmp(pb, "PB", 2) == 0);

    CHECK(velk.sendBF(p, "Segs", 1, negative, "x", 0) == -1);
    CHECK(velk.sendBF(p, "Segs", 1, NULL, "x", 0) == -1);
    CHECK(velk.sendBF(p, "Segs", 3, sendLengths, "abcdefgh", 0) == 0);
    CHECK(velk.getOutputStreamBF(p, "SegOut", &count, &bytes, &lengths) == 0);
    CHECK(count == 3);
    if (count == 3) {
        /* The prefix adds 2 bytes to each filled block, giving 5 and 7, and the empty block stays
           empty. That is 12 bytes in all. */
        CHECK(lengths[0] == 5 && lengths[1] == 0 && lengths[2] == 7);
        CHECK(memcmp(bytes, "P:abcP:defgh", 12) == 0);
    }
    /* A time-series send on a byte-block input is fatal. */
    {
        float one[2] = {1.0f, 2.0f};
        CHECK(velk.send(p, "Segs", 1, 2, one, NULL, 0) == -1);
        /* The same send succeeded above; now it is refused because of the mismatched call before
           it. */
        CHECK(velk.sendBF(p, "Segs", 3, sendLengths, "abcdefgh", 0) == -1);
    }
    velk.destroy(p);
}

static void testModuleFailure(void)
{
    char text[8192];
    float block[125 * 2];
    void* p;
    snprintf(text, sizeof text, "%s", tsSetup("", ""));
    /* Puts the failing module in the place of P1, so the rest of the chain stays the same. The
       replaced text includes the closing ">" so that the two parameters can follow as children. */
    replaceOnce(text, sizeof text, "library=\"PassThrough\">",
                "library=\"FailingModule\"><Param name=\"FailIn\" value=\"calculate\"/>"
                "<Param name=\"FailAtCycle\" value=\"1\"/>");
    p = velk.create(text, false);
    CHECK(p != NULL);
    if (!p)
        return;
    fillBlock(block, 125, 2, 0);
    CHECK(configureEEG(p) == 0 && velk.init(p) == 0);
    /* Each send of 125 rows is one cycle, and cycles count from 0. FailAtCycle 1 therefore lets
       this send through and fails the next one, which reports it at once. */
    CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == 0);
    CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == -1);
    CHECK(velk.send(p, "EEG", 125, 2, block, NULL, 0) == -1);
    CHECK(velk.init(p) == -1);
    velk.destroy(p);
}

/* Returns -1 for a file that cannot be found, which keeps it apart from an empty file with size 0. */
static long fileSize(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

/* Relies on main having pointed the data folder at a fresh temporary one: the first check expects
   that run.log does not exist yet. */
static void testLogRedirection(void)
{
    char logFolder[PATH_MAX + 32];
    char logFile[PATH_MAX + 64];
    char linkFile[PATH_MAX + 64];
    FILE* f;
    void* p;
    long before, after;
    snprintf(logFolder, sizeof logFolder, "%s/Velk/Log", dataFolder);
    snprintf(logFile, sizeof logFile, "%s/run.log", logFolder);
    snprintf(linkFile, sizeof linkFile, "%s/link.log", logFolder);

    /* Without redirectLog the element changes nothing. */
    p = velk.create(tsSetup("", "<LogFilePath FilePath=\"run.log\"/>"), false);
    CHECK(p != NULL);
    velk.destroy(p);
    CHECK(fileSize(logFile) == -1);

    /* Appended to, not emptied. */
    {
        char velkFolder[PATH_MAX + 16];
        snprintf(velkFolder, sizeof velkFolder, "%s/Velk", dataFolder);
        /* The folders are made here because the file is written before any processor has
           redirected its log and created them. */
        mkdir(velkFolder, 0700);
        mkdir(logFolder, 0700);
    }
    f = fopen(logFile, "w");
    if (f) {
        fputs("earlier entries\n", f);
        fclose(f);
    }
    p = velk.create(tsSetup("", "<LogFilePath FilePath=\"run.log\"/>"), true);
    CHECK(p != NULL);
    CHECK(velk.setStartTime(p, "bad") == -1); /* a message for the log */
    velk.destroy(p);
    after = fileSize(logFile);
    /* The file has to be longer than the line written above, and the check of its first line shows
       that this line was kept. */
    CHECK(after > (long)strlen("earlier entries\n"));
    f = fopen(logFile, "r");
    if (f) {
        char first[64] = {0};
        CHECK(fgets(first, sizeof first, f) != NULL && strcmp(first, "earlier entries\n") == 0);
        fclose(f);
    }
    /* After destruction the process's own handler is back: nothing more goes into the file. */
    velk.reset(NULL);
    CHECK(fileSize(logFile) == after);

    /* Outside the log folder, or through a symbolic link: refused. */
    before = fileSize(logFile);
    /* The refused path sets the error flag during setup, so no processor is created at all; it
       does not fall back to another log file. */
    CHECK(velk.create(tsSetup("", "<LogFilePath FilePath=\"../escape.log\"/>"), true) == NULL);
    CHECK(velk.create(tsSetup("", "<LogFilePath FilePath=\"/tmp/flowrunner-escape.log\"/>"), true) == NULL);
    CHECK(symlink(logFile, linkFile) == 0);
    /* The name itself lies in the log folder and passes the path check; opening it fails because
       it is a link. The target's size is compared below to show that nothing was written through
       it. */
    CHECK(velk.create(tsSetup("", "<LogFilePath FilePath=\"link.log\"/>"), true) == NULL);
    CHECK(fileSize(logFile) == before);
}

int main(int argc, char** argv)
{
    char self[PATH_MAX];
    /* An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
       X characters. */
    char tmpl[] = "/tmp/flowrunner-harness-XXXXXX";
    void* lib;
    (void)argc;
    /* realpath does not search PATH, so the program has to be started with a path that leads to
       it. */
    if (!realpath(argv[0], self)) {
        perror("realpath");
        return 2;
    }
    /* The resolved path is absolute and so contains a slash; cutting at the last one leaves the
       folder. */
    snprintf(binFolder, sizeof binFolder, "%s", self);
    *strrchr(binFolder, '/') = '\0';
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 2;
    }
    snprintf(dataFolder, sizeof dataFolder, "%s", tmpl);
    /* Set before the library is loaded, so that the new folder is in force whenever the library
       first asks for it. */
    setenv("VIREONIX_DATA_DIR", dataFolder, 1);

    lib = loadLibrary();
    testNullHandles();
    testRefusedSetups();
    testTimeSeriesChain();
    testMarkerKinds();
    testByteBlocks();
    testModuleFailure();
    testLogRedirection();
    /* The function pointers in velk are invalid from here on, so no test may run after this. */
    dlclose(lib);
    {
        char command[PATH_MAX + 16];
        /* Removes the log files of the tests with the folder. A failure here is printed but does
           not change the exit code. */
        snprintf(command, sizeof command, "rm -rf '%s'", dataFolder);
        if (system(command) != 0)
            fprintf(stderr, "could not remove %s\n", dataFolder);
    }

    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    else
        fprintf(stderr, "all checks passed\n");
    /* 1 stands for failed checks; the earlier exits with 2 mean that the tests could not be
       started. */
    return failures ? 1 : 0;
}
