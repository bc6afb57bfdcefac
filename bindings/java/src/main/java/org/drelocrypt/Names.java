package org.drelocrypt;

/** The library's names of key stages, read once. */
final class Names {
    private static final String[] STAGES = {null, NativeCalls.stageName(1),
        NativeCalls.stageName(2), NativeCalls.stageName(3)};

    private Names() {}

    /** The name of a DRELO_STAGE_* value; null for none. */
    static String stage(int stage) {
        return stage > 0 && stage < STAGES.length ? STAGES[stage] : null;
    }
}
