package drelocrypt

import (
	"errors"
	"net/url"
	"reflect"
	"testing"
)

// Every decode vector whose token is a query string that url.ParseQuery
// reads opens from the parsed url.Values exactly as from the raw token.
func TestParsedVectorsOpenAsTheirTokens(t *testing.T) {
	v, dir := loadVectors(t)
	parsed := 0
	for _, c := range v.Decode {
		token := c.Input["token"].(string)
		values, err := url.ParseQuery(token)
		if err != nil {
			continue // a malformed escape: no framework hands such parameters over
		}
		parsed++
		got := outcome(DecodeParams(values, decodeOptions(dir, c.Input)))
		if !reflect.DeepEqual(got, c.Expect) {
			t.Errorf("%s: DecodeParams(url.ParseQuery(%q)) = %v, want %v", c.Name, token, got, c.Expect)
		}
	}
	if parsed < len(v.Decode)/2 {
		t.Fatalf("only %d of %d tokens parsed", parsed, len(v.Decode))
	}
}

// The params vectors through a url.Values: only a mode 3 token depends on
// the order, which a url.Values does not keep.
func TestParamsVectorsAsValues(t *testing.T) {
	v, dir := loadVectors(t)
	for _, c := range v.Params {
		values := url.Values{}
		for _, p := range pairsOf(c.Input) {
			values.Add(p[0], p[1])
		}
		if values.Get("CRYPTO") == "3" {
			continue
		}
		got := outcome(DecodeParams(values, decodeOptions(dir, c.Input)))
		if !reflect.DeepEqual(got, c.Expect) {
			t.Errorf("%s: got %v, want %v", c.Name, got, c.Expect)
		}
	}
}

func TestDecodeParamsOrder(t *testing.T) {
	token, err := Encode("PID=ABC1234&Z=26&A=1&N=12", EncodeOptions{Mode: 3})
	if err != nil {
		t.Fatal(err)
	}
	opts := DecodeOptions{Modes: []int{3}}
	values, _ := url.ParseQuery(token)
	d, err := DecodeParams(values, opts)
	if err != nil || d.Query != "PID=ABC1234&A=1&N=12&Z=26" || d.Mode != 3 {
		t.Errorf("url.Values: %+v, %v: want PID first, then the names sorted", d, err)
	}
	pairs := [][2]string{{"CRYPTO", "3"}, {"PID", "ABC1234"}, {"Z", "26"}, {"A", "1"}, {"N", "12"}}
	d, err = DecodePairs(pairs, opts)
	if err != nil || d.Query != "PID=ABC1234&Z=26&A=1&N=12" {
		t.Errorf("pairs: %+v, %v: want the order given", d, err)
	}
}

func TestDecodeParamsRefusals(t *testing.T) {
	dirs := DecodeOptions{KeyDirs: []string{sampleKeys}}
	token, err := Encode("PID=ABC1234&N=12", EncodeOptions{Mode: 1, KeyDir: sampleKeys})
	if err != nil {
		t.Fatal(err)
	}
	good, _ := url.ParseQuery(token)
	cases := []struct {
		name   string
		values url.Values
		reason string
	}{
		{"nothing", url.Values{}, "format"},
		{"PID twice", withValue(good, "PID", "ABC1234"), "duplicate"},
		{"DATA twice", withValue(good, "DATA", good.Get("DATA")), "duplicate"},
		{"CRYPTO twice", withValue(good, "CRYPTO", "1"), "duplicate"},
		{"no DATA", without(good, "DATA"), "format"},
		{"DATA changed", replaced(good, "DATA", "A"+good.Get("DATA")[1:]), ""},
	}
	for _, c := range cases {
		_, err := DecodeParams(c.values, dirs)
		var invalid *InvalidTokenError
		if !errors.As(err, &invalid) || (c.reason != "" && invalid.Reason != c.reason) {
			t.Errorf("%s: %#v, want an invalid token (%s)", c.name, err, c.reason)
		}
	}
}

func copyValues(v url.Values) url.Values {
	out := url.Values{}
	for k, vs := range v {
		out[k] = append([]string(nil), vs...)
	}
	return out
}

func withValue(v url.Values, name, value string) url.Values {
	out := copyValues(v)
	out.Add(name, value)
	return out
}

func without(v url.Values, name string) url.Values {
	out := copyValues(v)
	out.Del(name)
	return out
}

func replaced(v url.Values, name, value string) url.Values {
	out := copyValues(v)
	out.Set(name, value)
	return out
}
