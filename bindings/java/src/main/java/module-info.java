/**
 * dreloCrypt's tokens for the JVM: query strings carried inside URLs as
 * checked, optionally enciphered tokens, through the dreloCrypt token
 * library ({@code libdrelotoken}).
 */
module org.drelocrypt {
    exports org.drelocrypt;
}
