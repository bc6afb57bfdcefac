package drelocrypt_test

import (
	"errors"
	"fmt"
	"net/url"
	"os"
	"path/filepath"
	"time"

	"drelocrypt.org/drelocrypt"
)

// The public sample key of the repository (examples/keys/ABC.des; the
// same file is in the shared vectors' keys/, which DRELO_VECTORS names away
// from the repository).
var keys = filepath.Join("..", "..", "examples", "keys")

func init() {
	if dir := os.Getenv("DRELO_VECTORS"); dir != "" {
		keys = filepath.Join(dir, "keys")
	}
}

func ExampleEncode() {
	token, err := drelocrypt.Encode("PID=ABC1234&N=12", drelocrypt.EncodeOptions{Mode: 1, KeyDir: keys})
	fmt.Println(token, err)
	// Output: PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD <nil>
}

func ExampleDecode() {
	now := time.Unix(1767225600, 0)
	token, _ := drelocrypt.Encode("PID=ABC1234&N=12",
		drelocrypt.EncodeOptions{Mode: 1, KeyDir: keys, Lifetime: 10 * time.Minute, Now: now})
	opened, err := drelocrypt.Decode(token, drelocrypt.DecodeOptions{KeyDirs: []string{keys},
		RequireExpiry: true, Now: now})
	fmt.Println(opened.Query, opened.Integrity, opened.ExpiresAt.Unix(), err)
	_, err = drelocrypt.Decode(token, drelocrypt.DecodeOptions{KeyDirs: []string{keys},
		Now: now.Add(11 * time.Minute)})
	var expired *drelocrypt.ExpiredError
	fmt.Println(errors.Is(err, drelocrypt.ErrInvalidToken), errors.As(err, &expired))
	// Output:
	// PID=ABC1234&N=12&EXP=1767226200 verified 1767226200 <nil>
	// true true
}

// A link's parameters as net/http parses them (r.URL.Query(), r.Form),
// with one a proxy added.
func ExampleDecodeParams() {
	params, _ := url.ParseQuery("PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD&utm_source=mail")
	opened, err := drelocrypt.DecodeParams(params, drelocrypt.DecodeOptions{KeyDirs: []string{keys}})
	fmt.Println(opened.Query, opened.Mode, err)
	// Output: PID=ABC1234&N=12 1 <nil>
}
