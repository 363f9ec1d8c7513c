// Loads like any shared library but exports no plug-in entry point.
extern "C" __attribute__((visibility("default"))) int vu2_not_a_plugin()
{
    return 42;
}
