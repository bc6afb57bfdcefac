package drelocrypt

import (
	"os"
	"path/filepath"
	"testing"
)

// The public sample keys (examples/keys): ABC.des and XYZ.des.
var sampleKeys = filepath.Join("..", "..", "examples", "keys")

func init() {
	if dir := os.Getenv("DRELO_VECTORS"); dir != "" {
		sampleKeys = filepath.Join(dir, "keys") // the same sample keys
	}
}

// keyFile writes a key directory holding ID.des with the given bytes.
func keyFile(t *testing.T, id string, record []byte) string {
	t.Helper()
	dir := t.TempDir()
	if err := os.WriteFile(filepath.Join(dir, id+".des"), record, 0o600); err != nil {
		t.Fatal(err)
	}
	return dir
}

func sampleRecord(t *testing.T) []byte {
	t.Helper()
	record, err := os.ReadFile(filepath.Join(sampleKeys, "ABC.des"))
	if err != nil {
		t.Fatal(err)
	}
	return record
}
