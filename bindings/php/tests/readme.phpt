--TEST--
The extension's README documents every function and its parameters, every class and method, every constant and every key of a decoding's result, read from the extension itself
--EXTENSIONS--
drelocrypt
--FILE--
<?php
require __DIR__ . '/drelo_test.inc';
$readme = file_get_contents(__DIR__ . '/../README.md');
// The name in a code span or a code block.
$documented = fn(string $name) => preg_match('/`[^`]*' . preg_quote($name, '/') . '(?!\w)[^`]*`/', $readme) === 1;
$missing = [];
$extension = new ReflectionExtension('drelocrypt');
foreach ($extension->getFunctions() as $function) {
    if (!preg_match('/^### `' . $function->getName() . '\(/m', $readme)) {
        $missing[] = 'section ' . $function->getName();
    }
    foreach ($function->getParameters() as $parameter) {
        if (!$documented('$' . $parameter->getName())) {
            $missing[] = $function->getName() . '($' . $parameter->getName() . ')';
        }
    }
}
foreach ($extension->getClassNames() as $class) {
    if (!$documented($class)) {
        $missing[] = $class;
    }
    foreach ((new ReflectionClass($class))->getMethods(ReflectionMethod::IS_PUBLIC) as $method) {
        if ($method->getDeclaringClass()->getName() === $class && !$documented($method->getName() . '()')) {
            $missing[] = "$class::" . $method->getName();
        }
    }
}
foreach (array_keys($extension->getConstants()) as $constant) {
    if (!$documented($constant)) {
        $missing[] = $constant;
    }
}
foreach (array_keys(drelo_decode(MODE1_TOKEN, sample_keys())) as $key) {
    if (!$documented($key)) {
        $missing[] = "result key $key";
    }
}
foreach (array_keys(drelo_key_info('ABC', sample_keys())) as $key) {
    if (!$documented($key)) {
        $missing[] = "key info $key";
    }
}
echo count($extension->getFunctions()), ' functions, ', count($extension->getClassNames()), " classes\n";
echo $missing ? 'missing: ' . implode(', ', $missing) : 'all documented', "\n";
?>
--EXPECT--
5 functions, 4 classes
all documented
